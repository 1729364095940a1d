// The filcabex program: converts one store file into a directory of
// message files.
#include <string>
#include <vector>

#include "common/file_system.h"
#include "driver/conversion_run.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  filcabex::DiskFileSystem files;
  filcabex::StdoutSink console;
  const int status = filcabex::RunConversion(arguments, files, console);
  console.Close();
  return status;
}
