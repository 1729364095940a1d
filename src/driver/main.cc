// The filcabex program: converts store files into directories of message
// files. What differs between platforms here is how the arguments arrive,
// the interrupts and, on Windows, a console window that closes with the
// program.
//
// An interrupt (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl-C, Ctrl-Break and
// the closing of the console window) asks the run to stop: it keeps the
// files that are complete, removes the rest, says so on standard error,
// and the program then ends as that signal ends a program, so that a
// calling shell sees 130, 143 or 129. More signals of the same kind within
// a second of the first are the same request; any other ends the program
// at once, once the console text it holds is written out
// (driver/interrupts.h).
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "common/console_messages.h"
#include "common/console_stream_sink.h"
#include "common/disk_file_system.h"
#include "driver/conversion_run.h"
#include "driver/interrupts.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <mutex>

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

// Counts the signal `number` into `interrupts`: the first asks the run to
// stop. Returns whether it ends the program at once.
bool EndsAtOnce(filcabex::Interrupts& interrupts, int number) {
  switch (interrupts.Take(number, std::chrono::steady_clock::now())) {
    case filcabex::Interrupts::Meaning::kStop:
      interruptSignal.store(number);
      return false;
    case filcabex::Interrupts::Meaning::kSame:
      return false;
    case filcabex::Interrupts::Meaning::kEndNow:
      break;
  }
  return true;
}

}  // namespace

#if defined(_WIN32)
namespace {

// Set once the run has cleaned up: the closing of the console window ends
// the process as soon as its handler returns.
std::atomic<bool> cleanedUp{false};
constexpr UINT kEndedByInterrupt = 0xC000013A;  // the status of a program ended by Ctrl-C

// Each console event comes on a thread of its own.
std::mutex interruptsGuard;
filcabex::Interrupts interrupts;  // guarded by interruptsGuard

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
  bool endNow = false;
  {
    const std::lock_guard<std::mutex> lock(interruptsGuard);
    endNow = EndsAtOnce(interrupts, number);
  }
  if (endNow) {
    std::fflush(stdout);
    std::fflush(stderr);
    ExitProcess(kEndedByInterrupt);
  }
  if (event == CTRL_CLOSE_EVENT) {
    // Windows allows a few seconds before it ends the process.
    for (int i = 0; i < 80 && !cleanedUp.load(); ++i) Sleep(50);
  }
  return TRUE;
}

void CatchInterrupts() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

// The console's events come on threads of the system's.
void StopTakingInterrupts() {}

[[noreturn]] void EndByInterrupt(int) {
  cleanedUp.store(true);
  ExitProcess(kEndedByInterrupt);
}

}  // namespace
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace {

// The interrupting signals the program takes: those the caller did not
// ignore (nohup, a background job), which stay ignored.
sigset_t InterruptingSignals() {
  sigset_t taken;
  sigemptyset(&taken);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    if (sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaddset(&taken, number);
  }
  return taken;
}

[[noreturn]] void EndBySignal(int number) {
  signal(number, SIG_DFL);
  raise(number);
  _exit(128 + number);
}

// Writes out what standard output and standard error hold. The converting
// thread may be in the middle of a write: the streams are waited for a
// little, never for long.
void FlushConsoleStreams() {
  for (std::FILE* stream : {stdout, stderr}) {
    for (int tries = 0; tries < 20; ++tries) {
      if (ftrylockfile(stream) == 0) {
        std::fflush(stream);
        funlockfile(stream);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

// The handler passes each signal through a pipe to a thread of its own: an
// ordinary thread, which may look at the clock, flush the console and end
// the program, none of which a handler may do. A zero byte ends the thread
// (StopTakingInterrupts), so that the program ends with no thread left.
int signalPipe[2] = {-1, -1};
std::thread signalThread;

extern "C" void PassSignalOn(int number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
  errno = saved;
}

void TakeInterrupts(int readEnd) {
  filcabex::Interrupts interrupts;
  for (;;) {
    unsigned char byte = 0;
    const ssize_t got = read(readEnd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1 || byte == 0) return;
    if (!EndsAtOnce(interrupts, byte)) continue;
    FlushConsoleStreams();
    EndBySignal(byte);
  }
}

// Where no thread can be started, the handler counts the signals itself
// (one at a time: each blocks the others), but cannot flush the console
// before it ends the program.
filcabex::Interrupts handlerInterrupts;  // used by OnSignal alone

extern "C" void OnSignal(int number) {
  if (!EndsAtOnce(handlerInterrupts, number)) return;
  signal(number, SIG_DFL);
  raise(number);
}

// Starts the thread that takes the signals; false where that cannot be.
bool StartSignalThread() {
  if (pipe(signalPipe) != 0) return false;
  for (const int end : signalPipe) fcntl(end, F_SETFD, FD_CLOEXEC);
  // A handler never waits for the pipe.
  fcntl(signalPipe[1], F_SETFL, fcntl(signalPipe[1], F_GETFL) | O_NONBLOCK);
  try {
    signalThread = std::thread(TakeInterrupts, signalPipe[0]);
    return true;
  } catch (const std::system_error&) {
  }
  close(signalPipe[0]);
  close(signalPipe[1]);
  return false;
}

void CatchInterrupts() {
  const sigset_t taken = InterruptingSignals();
  struct sigaction action {};
  action.sa_handler = StartSignalThread() ? PassSignalOn : OnSignal;
  action.sa_mask = taken;
  action.sa_flags = SA_RESTART;
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    if (sigismember(&taken, number) == 1) sigaction(number, &action, nullptr);
  }
  // A file that reaches the size limit of the process (ulimit -f) fails
  // with "File too large", as on a full disk, instead of ending the run.
#if defined(SIGXFSZ)
  signal(SIGXFSZ, SIG_IGN);
#endif
}

[[noreturn]] void EndByInterrupt(int number) { EndBySignal(number); }

// Ends the thread that takes the signals; a signal from now on changes
// nothing.
void StopTakingInterrupts() {
  if (!signalThread.joinable()) return;
  const unsigned char stop = 0;
  if (write(signalPipe[1], &stop, 1) == 1) {
    signalThread.join();
  } else {
    signalThread.detach();
  }
}

}  // namespace
#endif

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // The C library gives every thread that allocates an arena of its own, up
  // to eight per processor, and each keeps the pages of the largest mails it
  // held: at -j 32 that alone goes past the memory a run may take. Twelve
  // arenas are one for each thread of a run at the default -j (at most
  // eight workers and the three threads beside them), so that these
  // never wait for one another's arena; eight made the default run slower.
  // It must be set before the first thread starts.
  constexpr int kMallocArenas = 12;
  mallopt(M_ARENA_MAX, kMallocArenas);
#endif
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
    if (!console.Close().Ok() && status == 0) status = 1;
    (void)errors.Close();  // nowhere left to say it
    if (interruptSignal.load() == 0) HoldOwnConsoleWindow(console);
  }
  // Everything the run kept is complete and closed by now.
  if (const int number = interruptSignal.load(); number != 0) EndByInterrupt(number);
  StopTakingInterrupts();
  return status;
}
