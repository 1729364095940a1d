/*
 * Runs programs as children and reports how each run ended, its times and its peak memory. Start
 * forks a helper process joined to the caller by two pipes. Run encodes a ChildSpec, sends its
 * length and then its bytes down one pipe, and blocks until a raw ChildRun comes back on the
 * other. In the helper, Serve decodes one request at a time and hands it to RunChild, which forks,
 * executes and waits. Start has to succeed before Run can give a result, and each request gets its
 * answer before the next is read.
 */
#include "launcher.h"

#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace filcabex::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Joins whole seconds and microseconds: 2 s and 500000 us give 2.5.
double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// In the forked child: the cores, then standard output and error, then the
// program. Only calls that are safe after a fork.
[[noreturn]] void ExecChild(const ChildSpec& spec, char* const* args, int terminal) {
  // The affinity mask survives execv, so setting it here binds the program from its first
  // instruction. A mask the kernel refuses ends the child with status 126, which keeps it apart
  // from the 127 of a failed execv.
  if (!spec.cores.empty()) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int core : spec.cores) CPU_SET(core, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(126);
  }
  int fd = terminal;
  if (terminal >= 0) {
    // A session of its own with the terminal as its controlling terminal,
    // as a shell would start it.
    setsid();
    // Only a session leader without a controlling terminal can take one, so this has to follow
    // setsid.
    ioctl(terminal, TIOCSCTTY, 0);
  } else {
    fd = open(spec.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (fd >= 0) {
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  execv(args[0], args);
  _exit(127);
}

// Reads the terminal's other side until the child and every copy of its
// side are gone (read then fails with EIO); counts what it read.
std::uint64_t DrainTerminal(int master) {
  // A return value of 0 or any error but EINTR ends the loop, so EIO is the normal way out and not
  // a failure to report.
  std::uint64_t total = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      total += static_cast<std::uint64_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return total;
    }
  }
}

// Waits for the child, killing it after `timeoutSeconds`, and reaps it.
void WaitForChild(pid_t pid, int timeoutSeconds, Clock::time_point start, ChildRun& run) {
  // A watchdog thread sleeps on the condition variable while this thread blocks in waitid. Both
  // touch `done` only under the mutex, and `run.timedOut` is safe to read once the watchdog is
  // joined.
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate form returns false only if the time ran out with `done` still false. If the
    // child ended before this thread got going, it returns true at once and nothing is killed.
    if (!ended.wait_for(lock, std::chrono::seconds(timeoutSeconds), [&] { return done; })) {
      run.timedOut = true;
      kill(pid, SIGKILL);
    }
  });
  // Wait without reaping first, so that the watchdog can never hit a
  // process id that has been given to another process.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  // Taken before the watchdog is joined and the child reaped, so neither adds to the wall time.
  const Clock::time_point end = Clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  ended.notify_all();
  watchdog.join();

  int status = 0;
  rusage usage{};
  // This call does the reaping and fetches the resource usage that belongs to this child alone,
  // which the earlier waitid left in place.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.wallSeconds = std::chrono::duration<double>(end - start).count();
  run.userSeconds = Seconds(usage.ru_utime);
  run.systemSeconds = Seconds(usage.ru_stime);
  run.peakRssBytes = static_cast<double>(usage.ru_maxrss) * 1024.0;  // kilobytes on Linux
  // A child that was killed, by the watchdog or otherwise, gives -1. Statuses 126 and 127 can come
  // from ExecChild itself, in a run that still counts as started.
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ChildRun RunChild(const ChildSpec& spec) {
  ChildRun run;
  std::vector<char*> args;
  // The array is built before the fork so that the child need not allocate. It points into the
  // strings of `spec`, which outlive the call, and ends with the null pointer execv needs.
  for (const std::string& a : spec.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int master = -1;
  int terminal = -1;
  if (spec.onTerminal) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    if (openpty(&master, &terminal, nullptr, nullptr, &size) != 0) return run;
  }
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (master >= 0) close(master);
    ExecChild(spec, args.data(), terminal);
  }
  // Reading the master side fails with EIO only when no copy of the other side is open. If this
  // one stayed open, DrainTerminal would never return and the join below would hang.
  if (terminal >= 0) close(terminal);
  if (pid < 0) {
    if (master >= 0) close(master);
    return run;
  }
  run.started = true;
  std::thread reader;
  // The reader has to run while the child does: a child that fills the terminal's buffer would
  // otherwise block in its write until the timeout killed it.
  if (master >= 0) reader = std::thread([&] { run.terminalBytes = DrainTerminal(master); });
  WaitForChild(pid, spec.timeoutSeconds, start, run);
  if (reader.joinable()) reader.join();
  if (master >= 0) close(master);
  return run;
}

// Loops because a write may take only part of the data; an interrupted call is repeated without
// moving on.
bool WriteAll(int fd, const void* data, std::size_t count) {
  const char* at = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t n = write(fd, at, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// Succeeds only with all `count` bytes. A read of 0 means the other end of the pipe is closed and
// gives false, which is how Serve learns that it should end.
bool ReadAll(int fd, void* data, std::size_t count) {
  char* at = static_cast<char*>(data);
  while (count > 0) {
    const ssize_t n = read(fd, at, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// The request crosses the pipe as numbers of 8 bytes and texts behind
// their sizes; both ends are the same program.
void PutNumber(std::string& out, std::uint64_t value) { out.append(reinterpret_cast<const char*>(&value), sizeof value); }

void PutText(std::string& out, std::string_view text) {
  PutNumber(out, text.size());
  out.append(text);
}

bool TakeNumber(std::string_view& in, std::uint64_t& value) {
  if (in.size() < sizeof value) return false;
  std::memcpy(&value, in.data(), sizeof value);
  in.remove_prefix(sizeof value);
  return true;
}

// The size is checked against what is left before anything is cut off, so a text that claims 10
// bytes with 4 remaining is refused.
bool TakeText(std::string_view& in, std::string& text) {
  std::uint64_t size = 0;
  if (!TakeNumber(in, size) || in.size() < size) return false;
  text.assign(in.substr(0, static_cast<std::size_t>(size)));
  in.remove_prefix(static_cast<std::size_t>(size));
  return true;
}

// The order of the fields is the format: DecodeSpec has to take them in the same order, and a new
// field needs a change in both.
std::string EncodeSpec(const ChildSpec& spec) {
  std::string request;
  PutNumber(request, static_cast<std::uint64_t>(spec.timeoutSeconds));
  PutNumber(request, spec.onTerminal ? 1 : 0);
  PutText(request, spec.outputPath);
  PutNumber(request, spec.cores.size());
  for (int core : spec.cores) PutNumber(request, static_cast<std::uint64_t>(core));
  PutNumber(request, spec.argv.size());
  for (const std::string& a : spec.argv) PutText(request, a);
  return request;
}

bool DecodeSpec(std::string_view in, ChildSpec& spec) {
  std::uint64_t timeout = 0;
  std::uint64_t terminal = 0;
  std::uint64_t cores = 0;
  std::uint64_t count = 0;
  if (!TakeNumber(in, timeout) || !TakeNumber(in, terminal) || !TakeText(in, spec.outputPath) ||
      !TakeNumber(in, cores) || cores > CPU_SETSIZE) {
    return false;
  }
  spec.timeoutSeconds = static_cast<int>(timeout);
  spec.onTerminal = terminal != 0;
  for (std::uint64_t i = 0; i < cores; ++i) {
    std::uint64_t core = 0;
    // A negative core was widened to 64 bits when encoded, so -1 arrives as a huge number and
    // fails this test. CPU_SET in the child therefore gets only indexes within the set.
    if (!TakeNumber(in, core) || core >= CPU_SETSIZE) return false;
    spec.cores.push_back(static_cast<int>(core));
  }
  // Between 1 and 63 arguments are accepted; at least one is needed because ExecChild executes
  // args[0].
  if (!TakeNumber(in, count) || count == 0 || count >= 64) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    spec.argv.emplace_back();
    if (!TakeText(in, spec.argv.back())) return false;
  }
  return true;
}

void Serve(int requests, int results) {
  for (;;) {
    std::uint64_t size = 0;
    if (!ReadAll(requests, &size, sizeof size) || size > (1u << 20)) return;
    std::string request(static_cast<std::size_t>(size), '\0');
    if (!ReadAll(requests, request.data(), request.size())) return;
    ChildSpec spec;
    // A request that can't be decoded has still been read whole, so the pipe stays in step, and
    // the caller gets a default ChildRun with `started` false.
    const ChildRun run = DecodeSpec(request, spec) ? RunChild(spec) : ChildRun();
    if (!WriteAll(results, &run, sizeof run)) return;
  }
}

}  // namespace

Launcher::~Launcher() {
  if (pid_ <= 0) return;
  // Closing the request pipe comes before waitpid: the end of input makes Serve return and the
  // helper exit. Waiting first would block forever.
  close(requests_);
  close(results_);
  int status = 0;
  waitpid(pid_, &status, 0);
}

bool Launcher::Start() {
  int down[2];
  int up[2];
  if (pipe(down) != 0) return false;
  if (pipe(up) != 0) {
    close(down[0]);
    close(down[1]);
    return false;
  }
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // If the helper kept its copy of the write end, it would never see the end of its own input.
    close(down[1]);
    close(up[0]);
    Serve(down[0], up[1]);
    // Leaves without running the destructors and exit handlers inherited from the caller.
    _exit(0);
  }
  close(down[0]);
  close(up[1]);
  requests_ = down[1];
  results_ = up[0];
  return true;
}

ChildRun Launcher::Run(const ChildSpec& spec) {
  ChildRun run;
  const std::string request = EncodeSpec(spec);
  const std::uint64_t size = request.size();
  if (!WriteAll(requests_, &size, sizeof size) || !WriteAll(requests_, request.data(), request.size()) ||
      !ReadAll(results_, &run, sizeof run)) {
    return ChildRun();
  }
  return run;
}

// Takes one item between commas per pass and treats a single number as a range of one. "0-1,4"
// gives 0 and 1, then 4; "3,1-3" gives 3, 1, 2, 3 and is sorted and thinned to 1, 2, 3. An empty
// text is refused, and after false `cores` may hold the items read so far.
bool ParseCoreList(std::string_view text, std::vector<int>& cores) {
  cores.clear();
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (comma != std::string_view::npos && text.empty()) return false;  // a comma at the end
    const std::size_t dash = item.find('-');
    const std::string first(item.substr(0, dash));
    const std::string last(dash == std::string_view::npos ? item : item.substr(dash + 1));
    char* end = nullptr;
    const unsigned long from = std::strtoul(first.c_str(), &end, 10);
    // strtoul accepts an empty string as 0 with `end` at its terminator, so emptiness needs its
    // own test; it refuses "-3" and ",1".
    if (first.empty() || *end != '\0') return false;
    const unsigned long to = std::strtoul(last.c_str(), &end, 10);
    if (last.empty() || *end != '\0' || to < from || to >= CPU_SETSIZE) return false;
    for (unsigned long core = from; core <= to; ++core) cores.push_back(static_cast<int>(core));
  }
  std::sort(cores.begin(), cores.end());
  cores.erase(std::unique(cores.begin(), cores.end()), cores.end());
  return !cores.empty();
}

// An empty result means that the affinity could not be read.
std::vector<int> UsableCores() {
  std::vector<int> cores;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
  for (int core = 0; core < CPU_SETSIZE; ++core) {
    if (CPU_ISSET(core, &set)) cores.push_back(core);
  }
  return cores;
}

}  // namespace filcabex::bench
