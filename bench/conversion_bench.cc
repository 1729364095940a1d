// End-to-end benchmark of the converter program.
//
//   conversion_bench --filcabex PATH [--baseline PATH] [--cores LIST] [--work DIR] [--mb 300]
//                    [--sizes 50000,100000] [--seed 1] [--timeout 900] [--runs 5] [--repeat 3]
//                    [--only e2e|linear|recover] [--keep] [--format eml|mbox|maildir] [--no-sync]
//                    [--floor PATH] [--rss-mails 1000,8000,52000]
//
// Makes the benchmark stores in a fresh directory under DIR (the current
// directory by default; it should lie on the disk being measured), runs the
// converter on each as a child process and reports wall time, throughput
// and peak resident memory. --baseline names a second converter, the
// program before a change: every store is then converted by both, the two
// taking turns, and the figures stand side by side.
//
// For the two large stores each program converts the store --runs times;
// every conversion is followed by "cp -r" of the output tree it made (and a
// "sync", unless --no-sync: the converter then brings its output onto the
// disk too), the floor for writing those files, and the medians are
// compared with the targets, PASS or FAIL beside the figures. With --floor
// (the creation_floor program) the output tree of the program measured is
// also made again by that program with 8 threads and the converter's own
// calls, a second floor, and once more with one thread: the processor time
// of the two shows what making the files alone costs more on 8 threads
// than on one, whatever the converter does. In the same rounds the program measured converts
// the store with -j 1 (its processor time is the yardstick of the default
// -j) and into mbox beside eml or into eml beside mbox (the mbox target). The mixed store is then
// converted once more with the console on a pseudo-terminal, and the
// program measured converts it --runs times more into the output it left,
// where every mail is already there (a second run). For the
// adversarial shapes each program converts each shape at two sizes; the
// driver prints the time per element, the ratio of the two times and, with
// a baseline, how the two programs compare. Those timings are the fastest
// of --repeat runs (more for short runs). Every run starts without the
// output of the one before. The --recover part converts a mixed store
// normally, with --recover, and, with --recover, a copy whose table of
// contents is destroyed, taking turns, against the targets of that option.
// The peak resident memory part (with e2e, unless --cores) converts mixed
// stores of the --rss-mails numbers of mails once at each of -j 1, 2, the
// default, 8 and 32.
//
// --cores holds every conversion and copy to the cores listed (for the
// program, the machine then has those cores only), with a target of its
// own for the copy factor. --format and --no-sync are handed to the
// converter in every conversion but those of the --recover part (the
// format of the output; no flush onto the disk at the end of the run).
//
// The exit status is 0 when every measurement could be made, whatever the
// figures, 1 when something could not be run, 2 for a wrong command line.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_stores.h"
#include "launcher.h"

namespace filcabex::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kMB = 1e6;
constexpr double kMiB = 1048576.0;
// Targets of the program measured (not of a baseline): the median
// conversion against the median cp -r of its output, on the whole machine
// and held to the cores of --cores; the conversion with the console on a
// terminal against the median one into a file.
// The copy targets hold for a tree of message files (eml, Maildir); mbox
// writes three files, which copy in a fraction of the time it takes to
// render them, and is held to the eml conversion of the same store instead.
constexpr double kCopyFactorTarget = 0.35;
constexpr double kPinnedCopyFactorTarget = 0.9;
// The conversion against the same tree made by creation_floor with
// kFloorThreads threads, on all cores.
constexpr double kFloorFactorTarget = 1.25;
constexpr int kFloorThreads = 8;
constexpr double kMboxFactorTarget = 1.2;
// Processor time (user+sys) of the default -j against -j 1.
constexpr double kCpuFactorTarget = 1.15;
// The -j of the peak memory part; 0 is the default.
constexpr int kRssJobs[] = {1, 2, 0, 8, 32};
constexpr double kTerminalFactorTarget = 1.3;
// --recover on the mixed store, against a normal run of it: with its
// table (the scan looks at the gaps only), and on a copy whose table is
// destroyed (the scan reads the whole file).
constexpr double kRecoverGapsTarget = 1.1;
constexpr double kRecoverWholeTarget = 1.5;
// A second conversion of the mixed store into its own output, against a
// first one.
constexpr double kSecondRunFactorTarget = 1.5;
constexpr double kBaseMemoryTarget = 64 * kMiB;
// On the adversarial shapes, the program against the baseline: reported,
// as "no slower" or "SLOWER".
constexpr double kBaselineFactorTarget = 1.1;
// Runs of the adversarial shapes are repeated until they took this many
// seconds together, at most kMostRuns times.
constexpr double kShortRuns = 2.0;
constexpr int kMostRuns = 100;

struct Program {
  std::string label;  // "new", or "previous" for the baseline
  std::string path;
};

struct Options {
  std::vector<Program> programs;  // the program measured first, then the baseline
  std::string work = ".";
  unsigned long long mb = 300;
  std::vector<std::int32_t> sizes{50000, 100000};
  std::uint64_t seed = 1;
  int timeoutSeconds = 900;
  int runs = 5;
  int repeat = 3;
  std::vector<int> cores;
  std::string coreList;  // as given
  bool endToEnd = true;
  bool linear = true;
  bool recover = true;
  bool keep = false;
  std::string format;  // -f of the end-to-end runs; empty: the default (eml)
  bool noSync = false;
  std::string floor;  // the creation_floor program; empty: no such floor
  std::vector<std::int32_t> rssMails{1000, 8000, 52000};

  bool Mbox() const { return format == "mbox"; }
  // The other side of the mbox target: eml beside mbox, mbox beside eml
  // (the default); none beside Maildir.
  std::string OtherFormat() const {
    if (Mbox()) return "eml";
    return format.empty() || format == "eml" ? "mbox" : "";
  }
};

// "-j 8", or "default -j" for 0.
std::string JobsName(int jobs) { return jobs == 0 ? "default -j" : "-j " + std::to_string(jobs); }

bool Finished(const ChildRun& run) { return run.started && !run.timedOut; }
bool Succeeded(const ChildRun& run) { return Finished(run) && run.exitStatus == 0; }

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The runs of one command.
struct Series {
  std::vector<ChildRun> runs;

  std::vector<double> Walls() const {
    std::vector<double> walls;
    for (const ChildRun& run : runs) walls.push_back(run.wallSeconds);
    return walls;
  }
  double MedianWall() const { return Median(Walls()); }
  double MedianCpu() const {
    std::vector<double> cpu;
    for (const ChildRun& run : runs) cpu.push_back(run.userSeconds + run.systemSeconds);
    return Median(cpu);
  }
  double Fastest() const {
    const std::vector<double> walls = Walls();
    return walls.empty() ? 0 : *std::min_element(walls.begin(), walls.end());
  }
  double Peak() const {
    double peak = 0;
    for (const ChildRun& run : runs) peak = std::max(peak, run.peakRssBytes);
    return peak;
  }
  double Total() const {
    double total = 0;
    for (const ChildRun& run : runs) total += run.wallSeconds;
    return total;
  }
  // Every run ended with exit status 0.
  bool AllSucceeded() const {
    return !runs.empty() && std::all_of(runs.begin(), runs.end(), [](const ChildRun& run) { return Succeeded(run); });
  }
  // How the first run that did not succeed ended, else how the last one
  // did.
  std::string Outcome() const;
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

std::string Series::Outcome() const {
  if (runs.empty()) return "not run";
  for (const ChildRun& run : runs) {
    if (!Succeeded(run)) return Describe(run);
  }
  return Describe(runs.back());
}

const char* Verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

// What one program did with one of the large stores.
struct StoreRuns {
  Series conversion;
  Series copy;  // cp -r of the output tree, after each conversion
  Tree tree;    // the output tree of the first conversion
  double tagLogBytes = 0;
  Series terminal;  // conversions with the console on a terminal
  // Of the program measured only:
  Series floor;    // the output tree made again by creation_floor (its own timing)
  Series floorOne;  // the same with one thread
  Series oneJob;   // conversions with -j 1
  Series otherFormat;  // conversions in Options::OtherFormat
};

// How a conversion of the end-to-end part is run.
struct Variant {
  bool onTerminal = false;
  int jobs = 0;        // -j; 0: the default
  std::string format;  // set: this -f instead of --format's
};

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

  // One measured run, on the cores of --cores, after removing `remove` (the
  // output of the run before).
  ChildRun RunOnce(const std::vector<std::string>& argv, const fs::path& console, const fs::path& remove,
                   bool onTerminal = false) {
    std::error_code error;
    fs::remove_all(remove, error);
    sync();  // write-back of earlier runs should not land in this one
    ChildSpec spec;
    spec.argv = argv;
    spec.outputPath = console.string();
    spec.timeoutSeconds = options.timeoutSeconds;
    spec.cores = options.cores;
    spec.onTerminal = onTerminal;
    const ChildRun run = launcher->Run(spec);
    if (!run.started) allMeasured = false;
    return run;
  }

  ChildRun Convert(const Program& program, const fs::path& store, const Variant& variant = {}) {
    return RunOnce(ConvertArgv(program, store, variant), store.parent_path() / "console.txt", OutputOf(store),
                   variant.onTerminal);
  }

  std::vector<std::string> ConvertArgv(const Program& program, const fs::path& store, const Variant& variant) const {
    std::vector<std::string> argv{program.path};
    const std::string format = variant.format.empty() ? options.format : variant.format;
    if (!format.empty()) argv.insert(argv.end(), {"-f", format});
    if (options.noSync) argv.push_back("--no-sync");
    if (variant.jobs > 0) argv.insert(argv.end(), {"-j", std::to_string(variant.jobs)});
    argv.push_back(store.string());
    return argv;
  }

  // cp -r of the output tree, with a sync after it when the converter
  // syncs too.
  ChildRun Copy(const fs::path& store) {
    const fs::path copyPath = store.parent_path() / "copy";
    std::vector<std::string> argv{"/bin/cp", "-r", OutputOf(store).string(), copyPath.string()};
    if (!options.noSync) argv = {"/bin/sh", "-c", "/bin/cp -r \"$1\" \"$2\" && sync", "sh", argv[2], argv[3]};
    const ChildRun copy = RunOnce(argv, store.parent_path() / "cp.txt", copyPath);
    if (!Succeeded(copy)) allMeasured = false;
    return copy;
  }

  const char* CopyName() const { return options.noSync ? "cp -r" : "cp -r + sync"; }

  // The output tree made again by creation_floor; the run's wall and
  // processor time are the creation's own, without the reading of the tree.
  ChildRun Floor(const fs::path& store, int threads = kFloorThreads) {
    const fs::path floorPath = store.parent_path() / "floor";
    const fs::path console = store.parent_path() / "floor.txt";
    std::vector<std::string> argv{options.floor, OutputOf(store).string(), floorPath.string(), "--threads",
                                  std::to_string(threads)};
    if (!options.noSync) argv.push_back("--sync");
    ChildRun run = RunOnce(argv, console, floorPath);
    double seconds = 0;
    std::size_t files = 0;
    std::uint64_t bytes = 0;
    double processor = 0;
    std::ifstream in(console);
    std::string word;
    if (Succeeded(run) && in >> word >> seconds >> files >> bytes >> processor && word == "creation") {
      run.wallSeconds = seconds;
      run.userSeconds = processor;
      run.systemSeconds = 0;
    } else {
      run.exitStatus = 1;
      allMeasured = false;
    }
    std::error_code error;
    fs::remove_all(floorPath, error);
    return run;
  }

  // In each round every program converts the store (with `terminal`, a
  // second time with the console on a terminal), and after every
  // conversion its output is copied; after the copy of the program
  // measured its tree is made again by creation_floor. The program
  // measured also converts with -j 1 and, for mbox, into eml files. Odd
  // rounds take the conversions in the other order, so that none always
  // runs on the caches another left.
  std::vector<StoreRuns> Rounds(const fs::path& store, bool terminal) {
    enum class Kind { kPlain, kTerminal, kOneJob, kOtherFormat };
    struct Turn {
      std::size_t program;
      Kind kind;
    };
    std::vector<Turn> turns;
    for (std::size_t p = 0; p < options.programs.size(); ++p) {
      turns.push_back({p, Kind::kPlain});
      if (terminal) turns.push_back({p, Kind::kTerminal});
    }
    turns.push_back({0, Kind::kOneJob});
    if (!options.OtherFormat().empty()) turns.push_back({0, Kind::kOtherFormat});
    const bool withFloor = !options.floor.empty() && !options.Mbox();
    std::vector<StoreRuns> runs(options.programs.size());
    for (int round = 0; round < options.runs; ++round) {
      for (std::size_t i = 0; i < turns.size(); ++i) {
        const Turn turn = turns[round % 2 == 0 ? i : turns.size() - 1 - i];
        StoreRuns& mine = runs[turn.program];
        Variant variant;
        Series* series = &mine.conversion;
        switch (turn.kind) {
          case Kind::kPlain:
            break;
          case Kind::kTerminal:
            variant.onTerminal = true;
            series = &mine.terminal;
            break;
          case Kind::kOneJob:
            variant.jobs = 1;
            series = &mine.oneJob;
            break;
          case Kind::kOtherFormat:
            variant.format = options.OtherFormat();
            series = &mine.otherFormat;
            break;
        }
        series->runs.push_back(Convert(options.programs[turn.program], store, variant));
        if (!Finished(series->runs.back())) return runs;  // a run that hangs is not tried again
        // The -j 1 and eml runs are yardsticks of processor time and of
        // mbox: no copy after them.
        if (turn.kind == Kind::kOneJob || turn.kind == Kind::kOtherFormat) continue;
        if (round == 0 && turn.kind == Kind::kPlain) {
          mine.tree = MeasureTree(OutputOf(store));
          std::error_code error;
          const std::uintmax_t tagLog = fs::file_size(store.string() + ".txt", error);
          mine.tagLogBytes = error ? 0.0 : static_cast<double>(tagLog);
        }
        if (mine.tree.files == 0) continue;
        const ChildRun copy = Copy(store);
        if (turn.kind != Kind::kPlain) continue;
        mine.copy.runs.push_back(copy);
        if (withFloor && turn.program == 0) {
          mine.floor.runs.push_back(Floor(store));
          mine.floorOne.runs.push_back(Floor(store, 1));
        }
      }
    }
    return runs;
  }

  void PrintTree(const Program& program, const StoreRuns& runs) {
    std::printf("  output of %-9s %llu files, %.1f MB (tag log beside it: %.2f MB)\n", program.label.c_str(),
                static_cast<unsigned long long>(runs.tree.files), static_cast<double>(runs.tree.bytes) / kMB,
                runs.tagLogBytes / kMB);
  }

  static void PrintTimes(const Series& series) {
    for (double wall : series.Walls()) std::printf(" %.3f", wall);
    std::printf(" s");
  }

  void PrintRunTable(const StoreSummary& summary, const std::vector<StoreRuns>& runs) {
    std::printf("  %-10s %11s %9s %10s %12s %10s %12s\n", "program", "conversion", "MB/s", "user+sys", CopyName(),
                "conv / cp", "peak RSS");
    for (std::size_t p = 0; p < runs.size(); ++p) {
      const StoreRuns& r = runs[p];
      const double wall = r.conversion.MedianWall();
      std::printf("  %-10s %9.3f s %9.1f %8.3f s %10.3f s %10.2f %8.1f MiB\n", options.programs[p].label.c_str(),
                  wall, static_cast<double>(summary.bytes) / kMB / wall, r.conversion.MedianCpu(),
                  r.copy.MedianWall(), wall / r.copy.MedianWall(), r.conversion.Peak() / kMiB);
    }
    for (std::size_t p = 0; p < runs.size(); ++p) {
      std::printf("  runs of %-9s", options.programs[p].label.c_str());
      PrintTimes(runs[p].conversion);
      std::printf("; %s", CopyName());
      PrintTimes(runs[p].copy);
      const std::string otherFormat = "in " + options.OtherFormat();
      const std::pair<const char*, const Series*> others[] = {{"creation floor", &runs[p].floor},
                                                              {"floor on 1 thread", &runs[p].floorOne},
                                                              {"-j 1", &runs[p].oneJob},
                                                              {otherFormat.c_str(), &runs[p].otherFormat},
                                                              {"on a terminal", &runs[p].terminal}};
      for (const auto& [name, series] : others) {
        if (series->runs.empty()) continue;
        std::printf("; %s", name);
        PrintTimes(*series);
      }
      std::printf("\n");
      if (!runs[p].conversion.AllSucceeded()) {
        std::printf("  a run of %s did not succeed: %s\n", options.programs[p].label.c_str(),
                    runs[p].conversion.Outcome().c_str());
      }
    }
    if (runs.size() > 1) {
      std::printf("  %s / %s %8.2f\n", options.programs[0].label.c_str(), options.programs[1].label.c_str(),
                  runs[0].conversion.MedianWall() / runs[1].conversion.MedianWall());
    }
  }

  // The targets hold for the program measured, not for the baseline.
  void PrintTargets(const StoreSummary& summary, const StoreRuns& runs) {
    const bool good = runs.conversion.AllSucceeded();
    const double wall = runs.conversion.MedianWall();
    const double factor = wall / runs.copy.MedianWall();
    const double target = options.cores.empty() ? kCopyFactorTarget : kPinnedCopyFactorTarget;
    if (options.Mbox()) {
      std::printf("  %-30s %6.2f  no target for mbox (a few files): held to its eml run\n",
                  ("conversion / " + std::string(CopyName())).c_str(), factor);
    } else {
      std::printf("  %-30s %6.2f  target <= %.2f  %s\n", ("conversion / " + std::string(CopyName())).c_str(), factor,
                  target, Verdict(good && factor <= target));
    }
    if (!runs.floor.runs.empty()) {
      const double floorFactor = wall / runs.floor.MedianWall();
      std::printf("  %-30s %6.2f  (%.3f s, %d threads) ", "conversion / creation floor", floorFactor,
                  runs.floor.MedianWall(), kFloorThreads);
      if (options.cores.empty()) {
        std::printf("target <= %.2f  %s\n", kFloorFactorTarget,
                    Verdict(good && runs.floor.AllSucceeded() && floorFactor <= kFloorFactorTarget));
      } else {
        std::printf("reported: the target holds on all cores\n");
      }
    }
    if (!runs.otherFormat.runs.empty()) {
      const double other = runs.otherFormat.MedianWall();
      const double mbox = options.Mbox() ? wall : other;
      const double eml = options.Mbox() ? other : wall;
      std::printf("  %-30s %6.2f  (%.3f s / %.3f s)  target <= %.2f  %s\n", "mbox / eml of the same store",
                  mbox / eml, mbox, eml, kMboxFactorTarget,
                  Verdict(good && runs.otherFormat.AllSucceeded() && mbox / eml <= kMboxFactorTarget));
    }
    if (!runs.oneJob.runs.empty()) {
      const double cpuFactor = runs.conversion.MedianCpu() / runs.oneJob.MedianCpu();
      std::printf("  %-30s %6.2f  (%.3f s / %.3f s, -j 1 wall %.3f s)  target <= %.2f  %s\n",
                  "user+sys, default -j / -j 1", cpuFactor, runs.conversion.MedianCpu(), runs.oneJob.MedianCpu(),
                  runs.oneJob.MedianWall(), kCpuFactorTarget,
                  Verdict(good && runs.oneJob.AllSucceeded() && cpuFactor <= kCpuFactorTarget));
      // Making the files alone, with the floor's threads, against the whole
      // conversion on one thread: how much of the factor above the kernel's
      // own locks and the threads take, whatever the program does.
      if (!runs.floor.runs.empty()) {
        std::printf("  %-30s %6.2f  (%.3f s / %.3f s)  no target\n", "user+sys, floor / -j 1",
                    runs.floor.MedianCpu() / runs.oneJob.MedianCpu(), runs.floor.MedianCpu(),
                    runs.oneJob.MedianCpu());
        std::printf("  %-30s %6.2f  (%.3f s / %.3f s)  no target\n", "user+sys, floor / its 1 thread",
                    runs.floor.MedianCpu() / runs.floorOne.MedianCpu(), runs.floor.MedianCpu(),
                    runs.floorOne.MedianCpu());
      }
    }
    const double memoryTarget = kBaseMemoryTarget + static_cast<double>(summary.largestMail);
    std::printf("  %-30s %6.1f MiB  target <= 64 MiB + %.2f MiB = %.2f MiB  %s\n",
                "peak RSS", runs.conversion.Peak() / kMiB, static_cast<double>(summary.largestMail) / kMiB,
                memoryTarget / kMiB, Verdict(good && runs.conversion.Peak() <= memoryTarget));
  }

  // Mixed stores of the --rss-mails sizes, each converted once at every -j
  // of kRssJobs: the peak resident memory against 64 MiB + the store's
  // largest mail, and how it and the time grow with the store.
  void PeakMemory() {
    struct Size {
      StoreSummary summary;
      std::vector<ChildRun> runs;  // one per -j
    };
    std::vector<Size> sizes;
    bool allWithin = true;
    std::printf("  %7s %9s %9s", "mails", "store", "largest");
    for (int jobs : kRssJobs) std::printf("  %11s", JobsName(jobs).c_str());
    std::printf("  (peak RSS in MiB, wall time)\n");
    for (std::int32_t mails : options.rssMails) {
      StoreRequest request;
      request.shape = StoreShape::kMixed;
      request.elements = mails;
      request.seed = options.seed;
      Size size;
      double generated = 0;
      const fs::path store = MakeStore("rss-" + std::to_string(mails), request, size.summary, generated);
      if (!size.summary.written) return;
      const double memoryTarget = kBaseMemoryTarget + static_cast<double>(size.summary.largestMail);
      std::printf("  %7d %6.0f MB %5.2f MiB", size.summary.mails, static_cast<double>(size.summary.bytes) / kMB,
                  static_cast<double>(size.summary.largestMail) / kMiB);
      for (int jobs : kRssJobs) {
        Variant variant;
        variant.jobs = jobs;
        const ChildRun run = Convert(options.programs[0], store, variant);
        allWithin = allWithin && Succeeded(run) && run.peakRssBytes <= memoryTarget;
        std::printf("  %5.1f %5.2fs%s", run.peakRssBytes / kMiB, run.wallSeconds, Succeeded(run) ? "" : "!");
        size.runs.push_back(run);
        std::fflush(stdout);
      }
      std::printf("\n");
      sizes.push_back(std::move(size));
      Clean(store.parent_path());
    }
    if (sizes.empty()) return;
    std::printf("  peak RSS at every -j and size: at most 64 MiB + the largest mail of the store  %s\n",
                Verdict(allWithin));
    if (sizes.size() < 2) return;
    const Size& small = sizes.front();
    const Size& large = sizes.back();
    const double mailRatio = static_cast<double>(large.summary.mails) / small.summary.mails;
    bool linear = true;
    std::printf("  from %d to %d mails (%.1f x):", small.summary.mails, large.summary.mails, mailRatio);
    for (std::size_t j = 0; j < std::size(kRssJobs); ++j) {
      const double memory = large.runs[j].peakRssBytes / small.runs[j].peakRssBytes;
      const double time = large.runs[j].wallSeconds / small.runs[j].wallSeconds;
      linear = linear && time <= mailRatio * 1.3;
      std::printf(" %s peak %.2f x, time %.1f x;", JobsName(kRssJobs[j]).c_str(), memory, time);
    }
    std::printf("\n  time linear in the store's size (within 1.3 x the ratio of mails) at every -j  %s\n",
                Verdict(linear));
  }

  // The conversions with the console on a terminal against those into a
  // file, median against median.
  void PrintTerminalRuns(const std::vector<StoreRuns>& runs) {
    for (std::size_t p = 0; p < runs.size(); ++p) {
      const Series& terminal = runs[p].terminal;
      if (terminal.runs.empty()) continue;
      const double factor = terminal.MedianWall() / runs[p].conversion.MedianWall();
      std::printf("  %-9s on a terminal %.3f s (%llu bytes shown), into a file %.3f s: %.2f",
                  options.programs[p].label.c_str(), terminal.MedianWall(),
                  static_cast<unsigned long long>(terminal.runs.back().terminalBytes),
                  runs[p].conversion.MedianWall(), factor);
      if (!terminal.AllSucceeded()) {
        std::printf("  %s\n", terminal.Outcome().c_str());
      } else if (p == 0) {
        std::printf("  target <= %.2f  %s\n", kTerminalFactorTarget, Verdict(factor <= kTerminalFactorTarget));
      } else {
        std::printf("\n");
      }
    }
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
    std::fflush(stdout);
    if (!summary.written) return;

    const bool withTerminal = shape == StoreShape::kMixed;
    const std::vector<StoreRuns> runs = Rounds(store, withTerminal);
    for (std::size_t p = 0; p < runs.size(); ++p) PrintTree(options.programs[p], runs[p]);
    if (runs[0].tree.files == 0) {
      std::printf("  no output to copy: %s\n", runs[0].conversion.Outcome().c_str());
      allMeasured = false;
      Clean(store.parent_path());
      return;
    }
    PrintRunTable(summary, runs);
    PrintTargets(summary, runs[0]);
    if (withTerminal) PrintTerminalRuns(runs);
    if (shape == StoreShape::kMixed) SecondRuns(store, runs[0]);
    Clean(store.parent_path());
  }

  // The scan of --recover, for the program measured: the mixed store
  // converted normally, with --recover, and a copy of it whose table of
  // contents has a broken signature with --recover, taking turns (every
  // other round backwards).
  void Recover() {
    StoreRequest request;
    request.shape = StoreShape::kMixed;
    request.targetBytes = options.mb * 1000000ull;
    request.seed = options.seed;
    StoreSummary summary;
    double generated = 0;
    const fs::path store = MakeStore("recover", request, summary, generated);
    if (!summary.written) return;
    const fs::path lostDir = store.parent_path() / "lost";
    const fs::path lost = lostDir / store.filename();
    std::error_code error;
    fs::create_directories(lostDir, error);
    fs::copy_file(store, lost, fs::copy_options::overwrite_existing, error);
    {
      // The header's table offset, little-endian, at byte 16.
      std::fstream file(lost, std::ios::in | std::ios::out | std::ios::binary);
      unsigned char field[4] = {};
      file.seekg(16);
      file.read(reinterpret_cast<char*>(field), 4);
      const std::uint32_t offset = field[0] | field[1] << 8 | field[2] << 16 | static_cast<std::uint32_t>(field[3]) << 24;
      file.seekp(offset);
      file.write("XXXX", 4);
      if (!file) error = std::make_error_code(std::errc::io_error);
    }
    if (error) {
      std::printf("  could not make the copy without a table: %s\n", error.message().c_str());
      allMeasured = false;
      return;
    }
    std::printf("mixed store: %.1f MB, %d mails\n", static_cast<double>(summary.bytes) / kMB, summary.mails);
    const std::string& program = options.programs[0].path;
    struct Kind {
      const char* name;
      std::vector<std::string> argv;
      fs::path output;
      int status;
      Series series;
    };
    std::vector<Kind> kinds = {
        {"normal", {program, store.string()}, OutputOf(store), 0, {}},
        {"--recover", {program, "--recover", store.string()}, OutputOf(store), 0, {}},
        {"--recover, table lost", {program, "--recover", lost.string()}, OutputOf(lost), 3, {}},
    };
    for (int round = 0; round < options.runs; ++round) {
      for (std::size_t i = 0; i < kinds.size(); ++i) {
        Kind& kind = kinds[round % 2 == 0 ? i : kinds.size() - 1 - i];
        kind.series.runs.push_back(RunOnce(kind.argv, store.parent_path() / "console.txt", kind.output));
        const ChildRun& run = kind.series.runs.back();
        if (!Finished(run) || run.exitStatus != kind.status) {
          std::printf("  %s: %s\n", kind.name, Describe(run).c_str());
          allMeasured = false;
          Clean(store.parent_path());
          return;
        }
      }
    }
    const double normal = kinds[0].series.MedianWall();
    for (const Kind& kind : kinds) {
      std::printf("  %-22s %8.3f s  %8.3f s user+sys  %8.1f MiB peak RSS  runs", kind.name, kind.series.MedianWall(),
                  kind.series.MedianCpu(), kind.series.Peak() / kMiB);
      PrintTimes(kind.series);
      std::printf("\n");
    }
    const double gaps = kinds[1].series.MedianWall() / normal;
    const double whole = kinds[2].series.MedianWall() / normal;
    std::printf("  --recover / normal               %5.2f  target <= %.2f  %s\n", gaps, kRecoverGapsTarget,
                Verdict(gaps <= kRecoverGapsTarget));
    std::printf("  --recover, table lost / normal   %5.2f  target <= %.2f  %s\n", whole, kRecoverWholeTarget,
                Verdict(whole <= kRecoverWholeTarget));
    const double memoryTarget = kBaseMemoryTarget + static_cast<double>(summary.largestMail);
    const double peak = std::max(kinds[1].series.Peak(), kinds[2].series.Peak());
    std::printf("  peak RSS of --recover %8.1f MiB target <= %.2f MiB  %s\n", peak / kMiB, memoryTarget / kMiB,
                Verdict(peak <= memoryTarget));
    std::fflush(stdout);
    Clean(store.parent_path());
  }

  // The program measured converts the store into the output a conversion
  // of its own left, as often as it converted it: every mail is there
  // already, known by its Message-ID. Against its first runs, median
  // against median.
  void SecondRuns(const fs::path& store, const StoreRuns& first) {
    const Program& program = options.programs[0];
    Convert(program, store);
    Series again;
    for (int round = 0; round < options.runs; ++round) {
      again.runs.push_back(RunOnce(ConvertArgv(program, store, {}), store.parent_path() / "console.txt", fs::path()));
      if (!Finished(again.runs.back())) break;
    }
    const double factor = again.MedianWall() / first.conversion.MedianWall();
    std::printf("  %-9s again into its own output:", program.label.c_str());
    PrintTimes(again);
    std::printf("; median %.3f s against %.3f s: %.2f", again.MedianWall(), first.conversion.MedianWall(), factor);
    if (!again.AllSucceeded()) {
      std::printf("  %s\n", again.Outcome().c_str());
    } else {
      std::printf("  target <= %.2f  %s\n", kSecondRunFactorTarget, Verdict(factor <= kSecondRunFactorTarget));
    }
  }

  // Each program's fastest run on the store, the programs taking turns.
  std::vector<Series> Alternate(const fs::path& store) {
    std::vector<Series> series(options.programs.size());
    const auto shortest = [&] {
      double least = series[0].Total();
      for (const Series& s : series) least = std::min(least, s.Total());
      return least;
    };
    // Short runs are repeated more often: a few milliseconds of noise
    // would otherwise decide their ratios.
    for (int round = 0; round < options.repeat || (shortest() < kShortRuns && round < kMostRuns); ++round) {
      for (std::size_t p = 0; p < series.size(); ++p) {
        series[p].runs.push_back(Convert(options.programs[p], store));
        if (!Finished(series[p].runs.back())) return series;  // a run that hangs is not tried again
      }
    }
    return series;
  }

  struct Point {
    bool ok = false;
    double seconds = 0;
  };

  // The points of every program at one size.
  std::vector<Point> LinearPoints(StoreShape shape, std::int32_t elements) {
    StoreRequest request;
    request.shape = shape;
    request.elements = elements;
    request.seed = options.seed;
    StoreSummary summary;
    double generated = 0;
    const std::string name = std::string(ShapeName(shape)) + "-" + std::to_string(elements);
    const fs::path store = MakeStore(name, request, summary, generated);
    std::vector<Point> points(options.programs.size());
    if (!summary.written) return points;
    const std::vector<Series> series = Alternate(store);
    for (std::size_t p = 0; p < series.size(); ++p) {
      const Series& s = series[p];
      points[p].ok = s.AllSucceeded();
      points[p].seconds = s.Fastest();
      std::printf("  %-17s %-9s %8d  %9.3f s  %9.2f us  %8.1f MiB  %6.1f MB store%s%s\n",
                  std::string(ShapeName(shape)).c_str(), options.programs[p].label.c_str(),
                  static_cast<int>(elements), s.Fastest(), s.Fastest() / elements * 1e6, s.Peak() / kMiB,
                  static_cast<double>(summary.bytes) / kMB, points[p].ok ? "" : "  ",
                  points[p].ok ? "" : s.Outcome().c_str());
    }
    std::fflush(stdout);
    Clean(store.parent_path());
    return points;
  }

  void PrintLinearity(std::string_view shape, const Program& program, const Point& a, const Point& b) {
    const double expected = static_cast<double>(options.sizes[1]) / options.sizes[0];
    const std::string name(shape);
    if (a.ok && b.ok) {
      const double ratio = b.seconds / a.seconds;
      std::printf("  %-17s %-9s ratio %.2f (linear: %.2f)  %s\n", name.c_str(), program.label.c_str(), ratio,
                  expected, ratio <= expected * 1.3 ? "linear" : "SUPERLINEAR");
    } else if (a.ok && !b.ok) {
      std::printf("  %-17s %-9s ratio > %.2f (the larger run did not finish)  SUPERLINEAR\n", name.c_str(),
                  program.label.c_str(), options.timeoutSeconds / a.seconds);
    } else {
      std::printf("  %-17s %-9s no ratio: a run did not finish\n", name.c_str(), program.label.c_str());
    }
  }

  // The program against the baseline at both sizes; the larger one, where
  // the fixed cost of starting weighs least, decides.
  void PrintAgainstBaseline(std::string_view shape, const std::vector<Point>& small,
                            const std::vector<Point>& large) {
    const std::string name(shape);
    const std::string versus = options.programs[0].label + " / " + options.programs[1].label;
    if (!small[0].ok || !small[1].ok || !large[0].ok || !large[1].ok) {
      std::printf("  %-17s %s: no ratio, a run did not finish\n", name.c_str(), versus.c_str());
      return;
    }
    const double atLarge = large[0].seconds / large[1].seconds;
    std::printf("  %-17s %s %.2f at %d, %.2f at %d  target <= %.2f  %s\n", name.c_str(), versus.c_str(),
                small[0].seconds / small[1].seconds, static_cast<int>(options.sizes[0]), atLarge,
                static_cast<int>(options.sizes[1]), kBaselineFactorTarget,
                atLarge <= kBaselineFactorTarget ? "no slower" : "SLOWER");
  }

  void Linear() {
    std::printf("  %-17s %-9s %8s  %11s  %12s  %12s\n", "shape", "program", "elements", "time", "per element",
                "peak RSS");
    for (StoreShape shape : {StoreShape::kKeptIds, StoreShape::kInlineIds, StoreShape::kGrowingImgTags,
                             StoreShape::kHtmlSpans, StoreShape::kSameName}) {
      const std::vector<Point> small = LinearPoints(shape, options.sizes[0]);
      const std::vector<Point> large = LinearPoints(shape, options.sizes[1]);
      for (std::size_t p = 0; p < options.programs.size(); ++p) {
        PrintLinearity(ShapeName(shape), options.programs[p], small[p], large[p]);
      }
      if (options.programs.size() > 1) PrintAgainstBaseline(ShapeName(shape), small, large);
      std::fflush(stdout);
    }
  }

  // Peak memory of a process that does nothing, started the same way: the
  // floor under every peak shown.
  double Floor() {
    ChildSpec spec;
    spec.argv = {"/bin/true"};
    spec.outputPath = "/dev/null";
    spec.timeoutSeconds = 10;
    return launcher->Run(spec).peakRssBytes;
  }

  void Clean(const fs::path& dir) {
    if (options.keep) return;
    std::error_code error;
    fs::remove_all(dir, error);
  }
};

int Usage() {
  std::fputs(
      "usage: conversion_bench --filcabex PATH [--baseline PATH] [--cores LIST] [--work DIR]\n"
      "                        [--mb 300] [--sizes 50000,100000] [--seed 1] [--timeout 900]\n"
      "                        [--runs 5] [--repeat 3] [--only e2e|linear|recover] [--keep]\n"
      "                        [--format eml|mbox|maildir] [--no-sync] [--floor PATH]\n"
      "                        [--rss-mails 1000,8000,52000]\n",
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

// "1000,8000,52000": ascending numbers of mails.
bool ParseMailCounts(std::string_view text, std::vector<std::int32_t>& counts) {
  counts.clear();
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string item(text.substr(0, comma));
    unsigned long long value = 0;
    if (!ParseNumber(item.c_str(), counts.empty() ? 1 : counts.back() + 1ull, 1000000, value)) return false;
    counts.push_back(static_cast<std::int32_t>(value));
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

// False for a wrong command line.
bool ParseOptions(int argc, char** argv, Options& options) {
  std::string filcabex;
  std::string baseline;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    unsigned long long value = 0;
    bool ok = true;
    if (arg == "--filcabex" && hasValue) {
      filcabex = argv[++i];
    } else if (arg == "--baseline" && hasValue) {
      baseline = argv[++i];
    } else if (arg == "--cores" && hasValue) {
      options.coreList = argv[++i];
      ok = ParseCoreList(options.coreList, options.cores);
    } else if (arg == "--work" && hasValue) {
      options.work = argv[++i];
    } else if (arg == "--mb" && hasValue) {
      ok = ParseNumber(argv[++i], 1, 2000, options.mb);
    } else if (arg == "--sizes" && hasValue) {
      ok = ParseSizes(argv[++i], options.sizes);
    } else if (arg == "--seed" && hasValue) {
      ok = ParseNumber(argv[++i], 0, ~0ull, value);
      options.seed = value;
    } else if (arg == "--timeout" && hasValue) {
      ok = ParseNumber(argv[++i], 1, 86400, value);
      options.timeoutSeconds = static_cast<int>(value);
    } else if (arg == "--only" && hasValue) {
      const std::string_view only = argv[++i];
      ok = only == "e2e" || only == "linear" || only == "recover";
      options.endToEnd = only == "e2e";
      options.linear = only == "linear";
      options.recover = only == "recover";
    } else if (arg == "--runs" && hasValue) {
      ok = ParseNumber(argv[++i], 1, 100, value);
      options.runs = static_cast<int>(value);
    } else if (arg == "--repeat" && hasValue) {
      ok = ParseNumber(argv[++i], 1, 100, value);
      options.repeat = static_cast<int>(value);
    } else if (arg == "--keep") {
      options.keep = true;
    } else if (arg == "--format" && hasValue) {
      options.format = argv[++i];
      ok = options.format == "eml" || options.format == "mbox" || options.format == "maildir";
    } else if (arg == "--no-sync") {
      options.noSync = true;
    } else if (arg == "--floor" && hasValue) {
      options.floor = argv[++i];
    } else if (arg == "--rss-mails" && hasValue) {
      ok = ParseMailCounts(argv[++i], options.rssMails);
    } else {
      ok = false;
    }
    if (!ok) return false;
  }
  if (filcabex.empty()) return false;
  options.programs.push_back({"new", filcabex});
  if (!baseline.empty()) options.programs.push_back({"previous", baseline});
  return true;
}

// Makes the paths of the programs absolute; false, with a message, when
// one is not an executable file.
bool CheckPrograms(std::vector<Program>& programs) {
  for (Program& program : programs) {
    std::error_code error;
    const fs::path path = fs::absolute(program.path, error);
    if (error || !fs::is_regular_file(path, error) || access(path.c_str(), X_OK) != 0) {
      std::fprintf(stderr, "%s is not an executable converter\n", program.path.c_str());
      return false;
    }
    program.path = path.string();
  }
  return true;
}

// False, with a message, when a core of --cores is not one this process may
// run on.
bool CheckCores(const Options& options) {
  const std::vector<int> usable = UsableCores();
  for (int core : options.cores) {
    if (!std::binary_search(usable.begin(), usable.end(), core)) {
      std::fprintf(stderr, "core %d of --cores %s is not one this process may run on\n", core,
                   options.coreList.c_str());
      return false;
    }
  }
  return true;
}

void PrintHeader(Bench& bench) {
  const Options& options = bench.options;
  for (const Program& program : options.programs) {
    std::printf("%-9s %s\n", program.label.c_str(), program.path.c_str());
  }
  std::printf("work directory %s (stores, output trees and copies are removed after each run%s)\n",
              bench.root.c_str(), options.keep ? "; kept: --keep" : "");
  std::printf("cores online %ld, usable by this process %zu", sysconf(_SC_NPROCESSORS_ONLN), UsableCores().size());
  if (!options.cores.empty()) {
    std::printf("; conversions and copies run on cores %s only", options.coreList.c_str());
  }
  std::printf("\nMB = 10^6 bytes, MiB = 2^20 bytes; seed %llu; peak RSS of a process doing nothing, measured\n"
              "the same way: %.1f MiB\n\n",
              static_cast<unsigned long long>(options.seed), bench.Floor() / kMiB);
  std::fflush(stdout);
}

// "== WHAT, 300 MB STORES[, on cores LIST] ==".
void PrintSectionTitle(const Options& options, const char* what, const char* stores) {
  std::printf("== %s, %llu MB %s%s%s ==\n", what, options.mb, stores, options.cores.empty() ? "" : ", on cores ",
              options.coreList.c_str());
}

void PrintEndToEnd(Bench& bench) {
  const Options& options = bench.options;
  const bool pinned = !options.cores.empty();
  PrintSectionTitle(options, "End to end", "stores");
  std::printf("%d runs of each program%s; each conversion is followed by %s of its output tree%s.\n"
              "The program measured also converts with -j 1%s in the same rounds.\n"
              "Times are medians, peak RSS the largest of the runs. Targets of %s:\n"
              "  eml and Maildir: conversion within %.2f x the %s of its output tree%s;\n"
              "  within %.2f x the same tree made by %d threads with the program's own calls (on all cores)\n"
              "  mbox: within %.2f x the eml conversion of the same store\n"
              "  processor time (user+sys) of the default -j within %.2f x that of -j 1\n"
              "  peak RSS at most 64 MiB + the largest single mail\n"
              "  the mixed store converted as often with the console on a terminal: within %.1f x the\n"
              "  conversion into a file\n"
              "  the mixed store converted as often again into the output it left (every mail already\n"
              "  there): within %.1f x the first conversions\n\n",
              options.runs, options.programs.size() > 1 ? ", taking turns" : "", bench.CopyName(),
              options.floor.empty() || options.Mbox() ? "" : " and by creation_floor",
              options.OtherFormat().empty() ? "" : (" and in " + options.OtherFormat()).c_str(),
              options.programs[0].label.c_str(),
              pinned ? kPinnedCopyFactorTarget : kCopyFactorTarget, bench.CopyName(),
              pinned ? ", both held to those cores" : "", kFloorFactorTarget, kFloorThreads, kMboxFactorTarget,
              kCpuFactorTarget, kTerminalFactorTarget, kSecondRunFactorTarget);
  bench.EndToEnd(StoreShape::kMixed);
  std::printf("\n");
  std::fflush(stdout);
  bench.EndToEnd(StoreShape::kAllKept);
  std::printf("\n");
  std::fflush(stdout);
  if (pinned) return;  // -j 2 of the peak memory part stands for two cores
  std::printf("== Peak RSS at every -j, mixed stores of %d to %d mails ==\n", static_cast<int>(options.rssMails.front()),
              static_cast<int>(options.rssMails.back()));
  std::printf("One conversion of %s at each -j and size. Targets: peak RSS at most 64 MiB + the largest mail\n"
              "of the store everywhere; the time within 1.3 x the ratio of the numbers of mails.\n\n",
              options.programs[0].label.c_str());
  std::fflush(stdout);
  bench.PeakMemory();
  std::printf("\n");
  std::fflush(stdout);
}

void PrintRecover(Bench& bench) {
  const Options& options = bench.options;
  PrintSectionTitle(options, "--recover", "mixed store");
  std::printf("%d runs of %s each, medians: a normal run, --recover (the table reaches every record: the scan\n"
              "looks at the gaps only), and --recover on a copy whose table signature is broken (the scan reads\n"
              "the whole file). Targets: within %.1f x and %.1f x the normal run.\n\n",
              options.runs, options.programs[0].label.c_str(), kRecoverGapsTarget, kRecoverWholeTarget);
  bench.Recover();
  std::printf("\n");
  std::fflush(stdout);
}

void PrintLinear(Bench& bench) {
  const Options& options = bench.options;
  std::printf("== Linear time on adversarial shapes, %d and %d elements ==\n", static_cast<int>(options.sizes[0]),
              static_cast<int>(options.sizes[1]));
  std::printf("kept-ids: kept mails with ids, every second forwarding another; inline-ids: one body with\n"
              "distinct picture ids; growing-img-tags: one body of IMG tags that grow when rewritten;\n"
              "html-spans: one body of <HTML>a CR LF b</HTML> spans; same-name: mails of one folder and send time.\n"
              "Times: fastest of %d runs (runs shorter than %.0f s together: more runs, up to %d)%s\n\n",
              options.repeat, kShortRuns, kMostRuns, options.programs.size() > 1 ? ", the programs taking turns" : "");
  std::fflush(stdout);
  bench.Linear();
  std::printf("\n");
}

int Main(int argc, char** argv) {
  // First of all, while this process is small.
  Launcher launcher;
  if (!launcher.Start()) {
    std::fprintf(stderr, "cannot start the launcher process\n");
    return 1;
  }
  Options options;
  if (!ParseOptions(argc, argv, options)) return Usage();
  if (!CheckPrograms(options.programs) || !CheckCores(options)) return 1;
  if (!options.floor.empty()) {
    std::vector<Program> floor{{"floor", options.floor}};
    if (!CheckPrograms(floor)) return 1;
    options.floor = floor[0].path;
  }

  std::error_code error;
  std::string pattern = (fs::absolute(options.work, error) / "filcabex-bench.XXXXXX").string();
  if (error || mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a work directory under %s\n", options.work.c_str());
    return 1;
  }

  Bench bench;
  bench.options = options;
  bench.launcher = &launcher;
  bench.root = pattern;
  PrintHeader(bench);
  if (options.endToEnd) PrintEndToEnd(bench);
  if (options.recover) PrintRecover(bench);
  if (options.linear) PrintLinear(bench);
  if (!options.keep) fs::remove_all(bench.root, error);
  std::fflush(stdout);
  return bench.allMeasured ? 0 : 1;
}

}  // namespace
}  // namespace filcabex::bench

int main(int argc, char** argv) { return filcabex::bench::Main(argc, argv); }
