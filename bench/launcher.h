// Measured child processes of the end-to-end driver.
//
// Linux counts into a process's peak resident memory the size of the
// process it was forked from, so children forked by the driver, grown by
// the stores it made, would inherit its size. The Launcher is forked while
// the driver is still small and starts every measured child itself; Run
// sends it a ChildSpec through a pipe and waits for the ChildRun.
//
// A child may be held to a set of cores (sched_setaffinity after the fork,
// so that what the program itself reads of its affinity is that set) and
// may have its standard output and error on a pseudo-terminal, whose other
// side the launcher reads and throws away while the child runs, as a
// terminal would show it. Linux only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace filcabex::bench {

struct ChildSpec {
  std::vector<std::string> argv;  // argv[0] is the path of the program
  std::string outputPath;         // standard output and error, unless onTerminal
  int timeoutSeconds = 900;       // then the child is killed
  std::vector<int> cores;         // empty: the cores the launcher may use
  bool onTerminal = false;
};

// What one run of a child came to. Plain data: it crosses the pipe from
// the launcher as it is.
struct ChildRun {
  bool started = false;
  bool timedOut = false;
  int exitStatus = -1;  // -1: ended by a signal
  double wallSeconds = 0;
  double userSeconds = 0;
  double systemSeconds = 0;
  double peakRssBytes = 0;
  std::uint64_t terminalBytes = 0;  // read from the terminal, when on one
};

class Launcher {
 public:
  Launcher() = default;
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;
  ~Launcher();

  // Forks the launcher process; false when that failed.
  bool Start();
  // Runs the child and waits for it. A run that could not be started, or a
  // launcher that is gone, gives a ChildRun whose `started` is false.
  ChildRun Run(const ChildSpec& spec);

 private:
  pid_t pid_ = -1;
  int requests_ = -1;
  int results_ = -1;
};

// "0,1", "0-3" or "0-1,4": the cores, ascending, each once. False for any
// other text.
bool ParseCoreList(std::string_view text, std::vector<int>& cores);

// The cores this process may run on (its affinity), ascending.
std::vector<int> UsableCores();

}  // namespace filcabex::bench
