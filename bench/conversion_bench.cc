// End-to-end benchmark of the converter program.
//
//   conversion_bench --filcabex PATH [--work DIR] [--mb 300] [--sizes 50000,100000]
//                    [--seed 1] [--timeout 900] [--repeat 3] [--only e2e|linear] [--keep]
//
// Makes the benchmark stores in a fresh directory under DIR (the current
// directory by default; it should lie on the disk being measured), runs the
// converter on each as a child process and reports wall time, throughput
// and peak resident memory. For the two large stores it also times "cp -r"
// of the produced output tree, the floor for writing those files, and
// prints the targets with PASS or FAIL beside the figures; for the
// adversarial shapes it converts each at two sizes and prints the time per
// element and the ratio of the two times. Every timing is the fastest of
// --repeat runs (more for short runs), each starting without the output of
// the one before.
//
// The exit status is 0 when every measurement could be made, whatever the
// figures, 1 when something could not be run, 2 for a wrong command line.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_stores.h"

namespace filcabex::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kMB = 1e6;
constexpr double kMiB = 1048576.0;
constexpr double kCopyFactorTarget = 1.5;
constexpr double kBaseMemoryTarget = 64 * kMiB;
// Runs are repeated until they took this many seconds together, at most
// kMostRuns times.
constexpr double kShortRuns = 2.0;
constexpr int kMostRuns = 20;

struct Options {
  std::string filcabex;
  std::string work = ".";
  unsigned long long mb = 300;
  std::vector<std::int32_t> sizes{50000, 100000};
  std::uint64_t seed = 1;
  int timeoutSeconds = 900;
  int repeat = 3;
  bool endToEnd = true;
  bool linear = true;
  bool keep = false;
};

struct ChildRun {
  bool started = false;
  bool timedOut = false;
  int exitStatus = -1;  // -1: ended by a signal
  double wallSeconds = 0;
  double userSeconds = 0;
  double systemSeconds = 0;
  double peakRssBytes = 0;
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Runs `argv` with its standard output and error going to `outputPath` and
// measures it. A run that outlasts `timeoutSeconds` is killed.
ChildRun RunChild(const std::vector<std::string>& argv, const std::string& outputPath, int timeoutSeconds) {
  ChildRun run;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    const int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      close(fd);
    }
    execv(args[0], args.data());
    _exit(127);
  }
  run.started = true;

  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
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
  const Clock::time_point end = Clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  ended.notify_all();
  watchdog.join();

  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.wallSeconds = std::chrono::duration<double>(end - start).count();
  run.userSeconds = Seconds(usage.ru_utime);
  run.systemSeconds = Seconds(usage.ru_stime);
  run.peakRssBytes = static_cast<double>(usage.ru_maxrss) * 1024.0;  // kilobytes on Linux
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Linux counts into a process's peak resident memory the size of the
// process it was forked from, so children forked by the driver, grown by
// the stores it made, would inherit its size. The launcher is forked while
// the driver is still small and starts every measured child itself.
class Launcher {
 public:
  Launcher() = default;
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;
  ~Launcher() {
    if (pid_ <= 0) return;
    close(requests_);
    close(results_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  bool Start() {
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
      close(down[1]);
      close(up[0]);
      Serve(down[0], up[1]);
      _exit(0);
    }
    close(down[0]);
    close(up[1]);
    requests_ = down[1];
    results_ = up[0];
    return true;
  }

  ChildRun Run(const std::vector<std::string>& argv, const std::string& outputPath, int timeoutSeconds) {
    ChildRun run;
    std::string request;
    PutNumber(request, static_cast<std::uint64_t>(timeoutSeconds));
    PutText(request, outputPath);
    PutNumber(request, argv.size());
    for (const std::string& a : argv) PutText(request, a);
    std::uint64_t size = request.size();
    if (!WriteAll(requests_, &size, sizeof size) || !WriteAll(requests_, request.data(), request.size()) ||
        !ReadAll(results_, &run, sizeof run)) {
      return ChildRun();
    }
    return run;
  }

 private:
  static bool WriteAll(int fd, const void* data, std::size_t count) {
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
  static bool ReadAll(int fd, void* data, std::size_t count) {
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
  static void PutNumber(std::string& out, std::uint64_t value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  static void PutText(std::string& out, std::string_view text) {
    PutNumber(out, text.size());
    out.append(text);
  }
  static bool TakeNumber(std::string_view& in, std::uint64_t& value) {
    if (in.size() < sizeof value) return false;
    std::memcpy(&value, in.data(), sizeof value);
    in.remove_prefix(sizeof value);
    return true;
  }
  static bool TakeText(std::string_view& in, std::string& text) {
    std::uint64_t size = 0;
    if (!TakeNumber(in, size) || in.size() < size) return false;
    text.assign(in.substr(0, static_cast<std::size_t>(size)));
    in.remove_prefix(static_cast<std::size_t>(size));
    return true;
  }

  static void Serve(int requests, int results) {
    for (;;) {
      std::uint64_t size = 0;
      if (!ReadAll(requests, &size, sizeof size) || size > (1u << 20)) return;
      std::string request(static_cast<std::size_t>(size), '\0');
      if (!ReadAll(requests, request.data(), request.size())) return;
      std::string_view in = request;
      std::uint64_t timeout = 0;
      std::uint64_t count = 0;
      std::string outputPath;
      std::vector<std::string> argv;
      bool ok = TakeNumber(in, timeout) && TakeText(in, outputPath) && TakeNumber(in, count) && count < 64;
      for (std::uint64_t i = 0; ok && i < count; ++i) {
        argv.emplace_back();
        ok = TakeText(in, argv.back());
      }
      const ChildRun run = ok && !argv.empty() ? RunChild(argv, outputPath, static_cast<int>(timeout)) : ChildRun();
      if (!WriteAll(results, &run, sizeof run)) return;
    }
  }

  pid_t pid_ = -1;
  int requests_ = -1;
  int results_ = -1;
};

struct Tree {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

Tree MeasureTree(const fs::path& root) {
  Tree tree;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error)) {
      ++tree.files;
      tree.bytes += it->file_size(error);
    }
  }
  return tree;
}

std::string Describe(const ChildRun& run) {
  if (!run.started) return "could not be started";
  if (run.timedOut) return "killed after the time limit";
  if (run.exitStatus < 0) return "ended by a signal";
  return "exit " + std::to_string(run.exitStatus);
}

const char* Verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

struct Bench {
  Options options;
  Launcher* launcher = nullptr;
  fs::path root;
  bool allMeasured = true;

  fs::path MakeStore(std::string_view name, const StoreRequest& request, StoreSummary& summary, double& seconds) {
    const fs::path dir = root / std::string(name);
    std::error_code error;
    fs::remove_all(dir, error);
    fs::create_directories(dir, error);
    const fs::path store = dir / (std::string(name) + ".pfc");
    const Clock::time_point start = Clock::now();
    summary = WriteBenchStore(store.string(), request);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!summary.written) {
      std::printf("  could not write %s\n", store.c_str());
      allMeasured = false;
    }
    return store;
  }

  static fs::path OutputOf(const fs::path& store) { return store.parent_path() / "mail_Bench Mailbox"; }

  // The fastest of the repeated runs; the peak memory is the largest seen.
  // Every run starts without the output of the one before.
  ChildRun Best(const std::vector<std::string>& argv, const fs::path& consolePath, const fs::path& remove) {
    ChildRun best;
    double peak = 0;
    double total = 0;
    // Short runs are repeated more often: a few milliseconds of noise
    // would otherwise decide their ratios.
    for (int i = 0; i < options.repeat || (total < kShortRuns && i < kMostRuns); ++i) {
      std::error_code error;
      fs::remove_all(remove, error);
      sync();  // write-back of earlier runs should not land in this one
      const ChildRun run = launcher->Run(argv, consolePath.string(), options.timeoutSeconds);
      if (!run.started) allMeasured = false;
      peak = std::max(peak, run.peakRssBytes);
      total += run.wallSeconds;
      const bool good = run.started && !run.timedOut;
      if (i == 0 || (good && run.wallSeconds < best.wallSeconds)) best = run;
      if (!good) break;  // a run that hangs is not tried again
    }
    best.peakRssBytes = peak;
    return best;
  }

  ChildRun Convert(const fs::path& store) {
    return Best({options.filcabex, store.string()}, store.parent_path() / "console.txt", OutputOf(store));
  }

  void EndToEnd(StoreShape shape) {
    StoreRequest request;
    request.shape = shape;
    request.targetBytes = options.mb * 1000000ull;
    request.seed = options.seed;
    StoreSummary summary;
    double generated = 0;
    const fs::path store = MakeStore(ShapeName(shape), request, summary, generated);
    std::printf("%s store: %.1f MB, %d mails (%d kept, %d forwarding), %d pictures, largest mail %llu bytes"
                " (%.2f MiB); generated in %.1f s\n",
                std::string(ShapeName(shape)).c_str(), static_cast<double>(summary.bytes) / kMB, summary.mails,
                summary.keptMails, summary.forwardingMails, summary.pictures,
                static_cast<unsigned long long>(summary.largestMail),
                static_cast<double>(summary.largestMail) / kMiB, generated);
    if (!summary.written) return;

    const ChildRun conversion = Convert(store);
    std::printf("  conversion       %8.3f s   %7.1f MB/s   peak RSS %7.1f MiB   user %.2f s, sys %.2f s, %s\n",
                conversion.wallSeconds, static_cast<double>(summary.bytes) / kMB / conversion.wallSeconds,
                conversion.peakRssBytes / kMiB, conversion.userSeconds, conversion.systemSeconds,
                Describe(conversion).c_str());
    const fs::path output = OutputOf(store);
    const Tree tree = MeasureTree(output);
    std::error_code error;
    const std::uint64_t tagLog = fs::file_size(store.string() + ".txt", error);
    std::printf("  output tree      %llu files, %.1f MB (tag log beside it: %.2f MB)\n",
                static_cast<unsigned long long>(tree.files), static_cast<double>(tree.bytes) / kMB,
                error ? 0.0 : static_cast<double>(tagLog) / kMB);
    if (tree.files == 0) {
      std::printf("  no output to copy\n");
      allMeasured = false;
      Clean(store.parent_path());
      return;
    }

    const fs::path copyPath = store.parent_path() / "copy";
    const ChildRun copy = Best({"/bin/cp", "-r", output.string(), copyPath.string()}, store.parent_path() / "cp.txt",
                               copyPath);
    if (!copy.started || copy.exitStatus != 0) allMeasured = false;
    std::printf("  cp -r of output  %8.3f s   %7.1f MB/s written   user %.2f s, sys %.2f s, %s\n", copy.wallSeconds,
                static_cast<double>(tree.bytes) / kMB / copy.wallSeconds, copy.userSeconds, copy.systemSeconds,
                Describe(copy).c_str());

    const double factor = conversion.wallSeconds / copy.wallSeconds;
    std::printf("  conversion / cp  %8.2f     target <= %.2f                        %s\n", factor,
                kCopyFactorTarget, Verdict(conversion.exitStatus == 0 && factor <= kCopyFactorTarget));
    const double memoryTarget = kBaseMemoryTarget + static_cast<double>(summary.largestMail);
    std::printf("  peak RSS         %8.1f MiB target <= 64 MiB + %.2f MiB = %.2f MiB  %s\n",
                conversion.peakRssBytes / kMiB, static_cast<double>(summary.largestMail) / kMiB,
                memoryTarget / kMiB, Verdict(conversion.exitStatus == 0 && conversion.peakRssBytes <= memoryTarget));
    Clean(store.parent_path());
  }

  struct Point {
    bool ok = false;
    double seconds = 0;
  };

  Point LinearPoint(StoreShape shape, std::int32_t elements) {
    StoreRequest request;
    request.shape = shape;
    request.elements = elements;
    request.seed = options.seed;
    StoreSummary summary;
    double generated = 0;
    const std::string name = std::string(ShapeName(shape)) + "-" + std::to_string(elements);
    const fs::path store = MakeStore(name, request, summary, generated);
    Point point;
    if (!summary.written) return point;
    const ChildRun run = Convert(store);
    point.ok = run.started && !run.timedOut && run.exitStatus == 0;
    point.seconds = run.wallSeconds;
    std::printf("  %-17s %8d  %9.3f s  %9.2f us  %8.1f MiB  %6.1f MB store%s%s\n", std::string(ShapeName(shape)).c_str(),
                static_cast<int>(elements), run.wallSeconds, run.wallSeconds / elements * 1e6,
                run.peakRssBytes / kMiB, static_cast<double>(summary.bytes) / kMB, point.ok ? "" : "  ",
                point.ok ? "" : Describe(run).c_str());
    std::fflush(stdout);
    Clean(store.parent_path());
    return point;
  }

  void Linear() {
    const std::int32_t small = options.sizes[0];
    const std::int32_t large = options.sizes[1];
    const double expected = static_cast<double>(large) / small;
    std::printf("  %-17s %8s  %11s  %12s  %12s\n", "shape", "elements", "time", "per element", "peak RSS");
    for (StoreShape shape : {StoreShape::kKeptIds, StoreShape::kInlineIds, StoreShape::kGrowingImgTags,
                             StoreShape::kHtmlSpans, StoreShape::kSameName}) {
      const Point a = LinearPoint(shape, small);
      const Point b = LinearPoint(shape, large);
      if (a.ok && b.ok) {
        const double ratio = b.seconds / a.seconds;
        std::printf("  %-17s ratio %.2f (linear: %.2f)  %s\n", std::string(ShapeName(shape)).c_str(), ratio, expected,
                    ratio <= expected * 1.3 ? "linear" : "SUPERLINEAR");
      } else if (a.ok && !b.ok) {
        std::printf("  %-17s ratio > %.2f (the larger run did not finish)  SUPERLINEAR\n",
                    std::string(ShapeName(shape)).c_str(), options.timeoutSeconds / a.seconds);
      } else {
        std::printf("  %-17s no ratio: a run did not finish\n", std::string(ShapeName(shape)).c_str());
      }
      std::fflush(stdout);
    }
  }

  // Peak memory of a process that does nothing, started the same way: the
  // floor under every peak shown.
  double Floor() {
    const ChildRun run = launcher->Run({"/bin/true"}, "/dev/null", 10);
    return run.peakRssBytes;
  }

  void Clean(const fs::path& dir) {
    if (options.keep) return;
    std::error_code error;
    fs::remove_all(dir, error);
  }
};

int Usage() {
  std::fputs(
      "usage: conversion_bench --filcabex PATH [--work DIR] [--mb 300] [--sizes 50000,100000]\n"
      "                        [--seed 1] [--timeout 900] [--repeat 3] [--only e2e|linear]\n"
      "                        [--keep]\n",
      stderr);
  return 2;
}

bool ParseNumber(const char* text, unsigned long long least, unsigned long long most, unsigned long long& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return end != text && *end == '\0' && value >= least && value <= most;
}

bool ParseSizes(std::string_view text, std::vector<std::int32_t>& sizes) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  unsigned long long a = 0;
  unsigned long long b = 0;
  const std::string first(text.substr(0, comma));
  const std::string second(text.substr(comma + 1));
  if (!ParseNumber(first.c_str(), 1, 5000000, a) || !ParseNumber(second.c_str(), a + 1, 5000000, b)) return false;
  sizes = {static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)};
  return true;
}

int Main(int argc, char** argv) {
  // First of all, while this process is small.
  Launcher launcher;
  if (!launcher.Start()) {
    std::fprintf(stderr, "cannot start the launcher process\n");
    return 1;
  }
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    unsigned long long value = 0;
    if (arg == "--filcabex" && hasValue) {
      options.filcabex = argv[++i];
    } else if (arg == "--work" && hasValue) {
      options.work = argv[++i];
    } else if (arg == "--mb" && hasValue) {
      if (!ParseNumber(argv[++i], 1, 2000, options.mb)) return Usage();
    } else if (arg == "--sizes" && hasValue) {
      if (!ParseSizes(argv[++i], options.sizes)) return Usage();
    } else if (arg == "--seed" && hasValue) {
      if (!ParseNumber(argv[++i], 0, ~0ull, value)) return Usage();
      options.seed = value;
    } else if (arg == "--timeout" && hasValue) {
      if (!ParseNumber(argv[++i], 1, 86400, value)) return Usage();
      options.timeoutSeconds = static_cast<int>(value);
    } else if (arg == "--only" && hasValue) {
      const std::string_view only = argv[++i];
      if (only != "e2e" && only != "linear") return Usage();
      options.endToEnd = only == "e2e";
      options.linear = only == "linear";
    } else if (arg == "--repeat" && hasValue) {
      if (!ParseNumber(argv[++i], 1, 100, value)) return Usage();
      options.repeat = static_cast<int>(value);
    } else if (arg == "--keep") {
      options.keep = true;
    } else {
      return Usage();
    }
  }
  if (options.filcabex.empty()) return Usage();
  std::error_code error;
  const fs::path converter = fs::absolute(options.filcabex, error);
  if (error || access(converter.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "%s is not an executable converter\n", options.filcabex.c_str());
    return 1;
  }
  options.filcabex = converter.string();

  std::string pattern = (fs::absolute(options.work, error) / "filcabex-bench.XXXXXX").string();
  if (error || mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a work directory under %s\n", options.work.c_str());
    return 1;
  }

  Bench bench;
  bench.options = options;
  bench.launcher = &launcher;
  bench.root = pattern;
  std::printf("converter %s\nwork directory %s (stores, output trees and copies are removed after each run%s)\n",
              options.filcabex.c_str(), pattern.c_str(), options.keep ? "; kept: --keep" : "");
  std::printf("cores online %ld; MB = 10^6 bytes, MiB = 2^20 bytes; seed %llu; times: best of %d runs\n"
              "(runs shorter than %.0f s together: more runs, up to %d);\n"
              "peak RSS of a process doing nothing, measured the same way: %.1f MiB\n\n",
              sysconf(_SC_NPROCESSORS_ONLN), static_cast<unsigned long long>(options.seed), options.repeat,
              kShortRuns, kMostRuns, bench.Floor() / kMiB);
  std::fflush(stdout);

  if (options.endToEnd) {
    std::printf("== End to end, %llu MB stores ==\n", options.mb);
    std::printf("targets: conversion within %.1f x the cp -r of its output tree; peak RSS at most 64 MiB + the\n"
                "largest single mail\n\n",
                kCopyFactorTarget);
    bench.EndToEnd(StoreShape::kMixed);
    std::printf("\n");
    std::fflush(stdout);
    bench.EndToEnd(StoreShape::kAllKept);
    std::printf("\n");
    std::fflush(stdout);
  }
  if (options.linear) {
    std::printf("== Linear time on adversarial shapes, %d and %d elements ==\n", static_cast<int>(options.sizes[0]),
                static_cast<int>(options.sizes[1]));
    std::printf("kept-ids: kept mails with ids, every second forwarding another; inline-ids: one body with\n"
                "distinct picture ids; growing-img-tags: one body of IMG tags that grow when rewritten;\n"
                "html-spans: one body of <HTML>a CR LF b</HTML> spans; same-name: mails of one folder and send time\n\n");
    std::fflush(stdout);
    bench.Linear();
    std::printf("\n");
  }
  if (!options.keep) fs::remove_all(bench.root, error);
  std::fflush(stdout);
  return bench.allMeasured ? 0 : 1;
}

}  // namespace
}  // namespace filcabex::bench

int main(int argc, char** argv) { return filcabex::bench::Main(argc, argv); }
