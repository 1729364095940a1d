// The filcabex program: converts one store file into a directory of
// message files.
#include <cstdio>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "driver/conversion_run.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  filcabex::DiskFileSystem files;
  filcabex::ConsoleStreamSink console(stdout);
  filcabex::ConsoleStreamSink errors(stderr);
  filcabex::RunOptions options;
  options.errors = &errors;
  int status = filcabex::RunConversion(arguments, files, console, options);
  // Output that did not reach standard output is a run that failed.
  if (!console.Close() && status == 0) status = 1;
  errors.Close();
  return status;
}
