// The filcabex program: converts one store file into a directory of
// message files. What differs between platforms here is how the arguments
// arrive and, on Windows, a console window that closes with the program.
#include <cstdio>
#include <string>
#include <vector>

#include "common/console_messages.h"
#include "common/file_system.h"
#include "driver/conversion_run.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

namespace {

// The arguments after the program name, from the wide command line so that
// any Unicode file name comes through, in UTF-8.
std::vector<std::string> Arguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string argument(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, argument.data(), size, nullptr, nullptr);
    argument.pop_back();  // the terminating zero
    arguments.push_back(std::move(argument));
  }
  LocalFree(wide);
  return arguments;
}

// Explorer gives a program started by a double-click, or by a store file
// dropped on it, a console window of its own, which closes the moment the
// program ends: there the program waits for Enter, so that its output,
// and an error above all, can be read. A console that was there before
// (cmd, PowerShell) has its shell attached as well and stays open, so the
// program never waits there; nor when standard input is a file or a pipe,
// where no one can press a key.
void HoldOwnConsoleWindow(filcabex::ByteSink& console) {
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) != 1) return;
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) == 0) return;
  console.Write(filcabex::kPressEnter);
  console.Flush();
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
}

}  // namespace
#else
namespace {

// The arguments after the program name, as the bytes they are.
std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

// A terminal window outlives the program.
void HoldOwnConsoleWindow(filcabex::ByteSink&) {}

}  // namespace
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = Arguments(argc, argv);
  filcabex::DiskFileSystem files;
  filcabex::ConsoleStreamSink console(stdout);
  filcabex::ConsoleStreamSink errors(stderr);
  filcabex::RunOptions options;
  options.errors = &errors;
  int status = filcabex::RunConversion(arguments, files, console, options);
  // Output that did not reach standard output is a run that failed.
  if (!console.Close() && status == 0) status = 1;
  errors.Close();
  HoldOwnConsoleWindow(console);
  return status;
}
