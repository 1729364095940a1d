// The filcabex program: converts one store file into a directory of
// message files. What differs between platforms here is how the arguments
// arrive, the interrupts and, on Windows, a console window that closes with
// the program.
//
// An interrupt (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl-C, Ctrl-Break and
// the closing of the console window) asks the run to stop: it keeps the
// files that are complete, removes the rest, says so on standard error,
// and the program then ends as that signal ends a program, so that a
// calling shell sees 130, 143 or 129. A second interrupt while the run
// cleans up ends it at once.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "common/console_messages.h"
#include "common/console_stream_sink.h"
#include "common/disk_file_system.h"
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

namespace {

// The signal that asked the run to stop; 0 while none did. Set by the
// handlers, so it must be free of locks.
std::atomic<int> interruptSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

#if defined(_WIN32)
namespace {

// Set once the run has cleaned up: the closing of the console window ends
// the process as soon as its handler returns.
std::atomic<bool> cleanedUp{false};
constexpr UINT kEndedByInterrupt = 0xC000013A;  // the status of a program ended by Ctrl-C

BOOL WINAPI OnConsoleEvent(DWORD event) {
  int number = 0;
  switch (event) {
    case CTRL_C_EVENT:
      number = SIGINT;
      break;
    case CTRL_BREAK_EVENT:
      number = SIGBREAK;
      break;
    case CTRL_CLOSE_EVENT:
      number = SIGTERM;
      break;
    default:
      return FALSE;
  }
  int none = 0;
  if (!interruptSignal.compare_exchange_strong(none, number)) ExitProcess(kEndedByInterrupt);
  if (event == CTRL_CLOSE_EVENT) {
    // Windows allows a few seconds before it ends the process.
    for (int i = 0; i < 80 && !cleanedUp.load(); ++i) Sleep(50);
  }
  return TRUE;
}

void CatchInterrupts() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

[[noreturn]] void EndByInterrupt(int) {
  cleanedUp.store(true);
  ExitProcess(kEndedByInterrupt);
}

}  // namespace
#else
#include <signal.h>
#include <unistd.h>

namespace {

extern "C" void OnSignal(int number) {
  int none = 0;
  if (!interruptSignal.compare_exchange_strong(none, number)) {
    // A second interrupt: the program ends at once.
    signal(number, SIG_DFL);
    raise(number);
  }
}

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    // A signal the caller had ignored (nohup, a background job) stays so.
    if (sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(number, &action, nullptr);
  }
  // A file that reaches the size limit of the process (ulimit -f) fails
  // with "File too large", as on a full disk, instead of ending the run.
#if defined(SIGXFSZ)
  signal(SIGXFSZ, SIG_IGN);
#endif
}

[[noreturn]] void EndByInterrupt(int number) {
  signal(number, SIG_DFL);
  raise(number);
  _exit(128 + number);
}

}  // namespace
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = Arguments(argc, argv);
  CatchInterrupts();
  int status = 0;
  {
    filcabex::DiskFileSystem files;
    filcabex::ConsoleStreamSink console(stdout);
    filcabex::ConsoleStreamSink errors(stderr);
    filcabex::RunOptions options;
    options.errors = &errors;
    options.interrupt = &interruptSignal;
    status = filcabex::RunConversion(arguments, files, console, options);
    // Output that did not reach standard output is a run that failed.
    if (!console.Close() && status == 0) status = 1;
    errors.Close();
    if (interruptSignal.load() == 0) HoldOwnConsoleWindow(console);
  }
  // Everything the run kept is complete and closed by now.
  if (const int number = interruptSignal.load(); number != 0) EndByInterrupt(number);
  return status;
}
