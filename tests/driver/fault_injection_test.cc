// Output files that fail and mailbox names that try to lead elsewhere.
//
// A file that cannot be opened or written completely is named on the
// console, the run goes on with everything else and ends with status 1.
// Whatever the store calls its mailbox, the run writes only into one
// directory beside the store and the tag log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "common/console_messages.h"
#include "common/output_file.h"
#include "common/paths.h"
#include "support/pfc_builder.h"
#include "support/run_in_memory.h"
#include "support/run_on_disk.h"
#include "support/sample_store.h"
#include "support/temp_dir.h"
#include "support/time_zone.h"
#include "support/whole_file.h"

#if defined(__linux__)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace filcabex {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStorePath = "in/sample.pfc";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string CantOpen(const std::string& path) { return Format(kCantOpenMessageFile, path.c_str()); }
std::string CantWrite(const std::string& path) { return Format(kCantWriteMessageFile, path.c_str()); }
std::string CantWriteLog(const std::string& path) { return Format(kCantWriteTagLog, path.c_str()); }

// The files a clean run of `store` at `path` writes, by path: the message
// files and the tag log.
std::map<std::string, std::string> CleanOutput(const std::string& store, const std::string& path) {
  ConversionResult r = ConvertInMemory(store, path);
  EXPECT_EQ(r.status, 0) << r.console;
  std::map<std::string, std::string> written = r.files.files;
  written.erase(path);
  return written;
}

class FaultInjection : public testing::Test {
 protected:
  void SetUp() override {
    SetTimeZone("UTC0");
    clean_ = CleanOutput(SampleStore(), kStorePath);
    ASSERT_EQ(clean_.size(), 7u);  // six message files and the tag log
    ASSERT_EQ(clean_.count(log_), 1u);
  }

  const std::string log_ = std::string(kStorePath) + ".txt";
  std::map<std::string, std::string> clean_;
};

TEST_F(FaultInjection, EveryFileCutShortIsNamed) {
  // Limits around every file's size: each file fails exactly when it is
  // longer than the limit.
  std::vector<std::size_t> limits{0, 1, std::size_t{1} << 20};
  for (const auto& [path, content] : clean_) {
    limits.push_back(content.size() - 1);
    limits.push_back(content.size());
  }
  for (const std::size_t limit : limits) {
    SCOPED_TRACE(limit);
    const ConversionResult run = ConvertInMemory(SampleStore(), kStorePath, {.writeLimit = limit});
    bool anyCut = false;
    std::size_t removed = 0;
    for (const auto& [path, content] : clean_) {
      SCOPED_TRACE(path);
      const bool cut = content.size() > limit;
      anyCut = anyCut || cut;
      const std::string message = path == log_ ? CantWriteLog(path) : CantWrite(path);
      EXPECT_EQ(Contains(run.console, message), cut) << run.console;
      EXPECT_EQ(Contains(run.errors, "filcabex: " + path + ": No space left on device\n"), cut) << run.errors;
      const auto found = run.files.files.find(path);
      if (cut) {
        // A file cut short does not stay among the good ones, nor does any
        // temporary file.
        EXPECT_TRUE(found == run.files.files.end());
        ++removed;
        continue;
      }
      // What fits is written as it would be.
      ASSERT_NE(found, run.files.files.end());
      EXPECT_TRUE(found->second == content);
    }
    EXPECT_EQ(run.status, anyCut ? 1 : 0);
    EXPECT_TRUE(Contains(run.console, kStatistics)) << run.console;
    EXPECT_EQ(run.files.files.size(), clean_.size() + 1 - removed);
  }
}

TEST_F(FaultInjection, FilesThatCannotBeOpenedAreNamedAndTheRestIsWritten) {
  std::vector<std::vector<std::string>> cases;
  std::vector<std::string> allMails;
  for (const auto& [path, content] : clean_) {
    if (path == log_) continue;
    cases.push_back({path});
    allMails.push_back(path);
  }
  cases.push_back(allMails);
  for (const std::vector<std::string>& unwritable : cases) {
    SCOPED_TRACE(unwritable.front());
    const ConversionResult run = ConvertInMemory(
        SampleStore(), kStorePath, {.unwritable = {unwritable.begin(), unwritable.end()}});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.console, kStatistics)) << run.console;
    for (const auto& [path, content] : clean_) {
      const bool failed = std::find(unwritable.begin(), unwritable.end(), path) != unwritable.end();
      EXPECT_EQ(Contains(run.console, CantOpen(path)), failed) << path << "\n" << run.console;
      const auto found = run.files.files.find(path);
      if (failed) {
        EXPECT_EQ(found, run.files.files.end()) << path;
      } else {
        ASSERT_NE(found, run.files.files.end()) << path;
        EXPECT_TRUE(found->second == content) << path;
      }
    }
  }

  // Without its tag log the run ends before the first record.
  const ConversionResult run = ConvertInMemory(SampleStore(), kStorePath, {.unwritable = {log_}});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.console.ends_with("\n" + Format(kCantOpenTagLog, log_.c_str()))) << run.console;
  EXPECT_EQ(run.opened, std::vector<std::string>{log_});
}

// Mailbox names that would mean something else inside a path.
struct Hostile {
  std::string name;
  int diskStatus;  // the run on disk
};

std::vector<Hostile> HostileNames() {
  return {
      {"../", 0},
      {"../../../escape", 0},
      {"..", 0},
      {".", 0},
      {"/", 0},
      {"\\", 0},
      {"/etc", 0},
      {"C:\\x", 0},
      {"..\\..\\x", 0},
      {"a/b/c", 0},
      {"~/../../x", 0},
      {"\x01\x02\x1f\x7f", 0},
      {"line\r\nbreak\ttab", 0},
      {"", 0},                              // the store's base name stands in
      {std::string("x\0/../y", 7), 0},      // the name ends at its zero byte
      {"\xE4\xFC high bytes", 0},
      {"*?\"<>|:", 0},
      {std::string(300, 'a'), 1},           // too long for a directory name
  };
}

std::string StoreNamed(const std::string& name) {
  using namespace pfc;
  Store store;
  store.mailboxName = name;
  store.records.push_back(Mail({Int32(19, 0), SendTime(1046784243), From("a@example.org"),
                                Subject("one"), BodyKind(0), Body("first")}));
  store.records.push_back(Mail({Int32(19, 0), SendTime(1046870643), SentFrom("b@example.org"),
                                Subject("two"), BodyKind(0), Body("second")}));
  return store.Build();
}

// The mailbox name as the run announced it.
std::string AnnouncedName(const std::string& console) {
  const std::string_view marker = MessageStart(kReadingMailbox);
  const std::size_t at = console.find(marker);
  if (at == std::string::npos) return std::string();
  const std::size_t start = at + marker.size();
  return console.substr(start, console.find('\n', start) - start);
}

bool SafeComponent(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

TEST(OutputConfinement, InMemory) {
  SetTimeZone("UTC0");
  const std::string storePath = "in/box.pfc";
  for (const Hostile& hostile : HostileNames()) {
    SCOPED_TRACE(testing::PrintToString(hostile.name));
    const ConversionResult r = ConvertInMemory(StoreNamed(hostile.name), storePath);
    EXPECT_EQ(r.status, 0) << r.console;
    const std::string name = AnnouncedName(r.console);
    ASSERT_TRUE(SafeComponent(name)) << testing::PrintToString(name);
    if (hostile.name.empty()) {
      EXPECT_EQ(name, "box.pfc");
    }
    const std::string outputDir = InDirectory("in", "mail_" + name);
    EXPECT_EQ(r.files.directories, (std::set<std::string>{"in", outputDir}));
    ASSERT_EQ(r.opened.size(), 3u);
    EXPECT_EQ(r.opened[0], storePath + ".txt");
    for (std::size_t i = 1; i < r.opened.size(); ++i) {
      const std::string& path = r.opened[i];
      EXPECT_EQ(path.compare(0, outputDir.size() + 1, outputDir + kNativeSeparator), 0) << path;
      EXPECT_TRUE(SafeComponent(path.substr(outputDir.size() + 1))) << path;
    }
  }
}

#if defined(__linux__)

DiskRun ConvertOnDisk(const fs::path& store) { return RunOnDisk({ArgumentFor(store)}); }

// A run in which no file may grow beyond `limit` bytes: a write past it
// fails with "File too large" instead of raising a signal.
DiskRun ConvertWithFileSizeLimit(const fs::path& store, std::size_t limit) {
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  limited.rlim_cur = static_cast<rlim_t>(limit);
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limited);
  DiskRun run = ConvertOnDisk(store);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  return run;
}

// How many temporary files of this program lie anywhere below `root`.
std::size_t TemporaryFilesIn(const fs::path& root) {
  std::size_t found = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (IsTemporaryName(entry.path().filename().string())) ++found;
  }
  return found;
}

std::string Reason(const std::string& path, std::string_view reason) {
  return "filcabex: " + path + ": " + std::string(reason) + "\n";
}

// The sample on disk, and what a clean run of it writes there.
class FaultInjectionOnDisk : public testing::Test {
 protected:
  void SetUp() override {
    SetTimeZone("UTC0");
    ASSERT_FALSE(temp_.Path().empty());
    store_ = temp_.Path() / "sample.pfc";
    log_ = store_.string() + ".txt";
    outputDir_ = temp_.Path() / "mail_Anna Example";
    WriteWholeFile(store_, SampleStore());
    clean_ = CleanOutput(SampleStore(), store_.string());
    ASSERT_EQ(clean_.size(), 7u);
    for (const auto& [path, content] : clean_) {
      if (path != log_) mails_.push_back(path);
    }
  }

  // The run went on past each failed file: statistics, status 1, and every
  // message file not listed in `failed` as it should be.
  void ExpectRunWentOn(const DiskRun& run, const std::vector<std::string>& failed) {
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.console, kStatistics)) << run.console;
    for (const std::string& mail : mails_) {
      if (std::find(failed.begin(), failed.end(), mail) != failed.end()) continue;
      EXPECT_TRUE(ReadWholeFile(mail) == clean_[mail]) << mail;
    }
  }

  TempDir temp_;
  fs::path store_;
  std::string log_;
  fs::path outputDir_;
  std::map<std::string, std::string> clean_;
  std::vector<std::string> mails_;
};

// Files on disk that cannot take all their bytes (the process may write
// files of at most `limit` bytes, as on a disk that fills up): every file
// longer than the limit is reported where it was closed and removed, with
// no temporary file left behind; the others are whole. The console reads
// exactly as when the same files fail in memory, although files on disk
// close in the background.
TEST_F(FaultInjectionOnDisk, FilesTheDiskCannotTakeWhole) {
  std::set<std::size_t> limits{0};
  for (const auto& [path, content] : clean_) limits.insert(content.size() - 1);
  for (const std::size_t limit : limits) {
    SCOPED_TRACE(limit);
    std::error_code ignored;
    fs::remove_all(outputDir_, ignored);
    fs::remove(log_, ignored);
    const DiskRun run = ConvertWithFileSizeLimit(store_, limit);
    const ConversionResult memory = ConvertInMemory(SampleStore(), store_.string(), {.writeLimit = limit});
    EXPECT_EQ(run.console, memory.console);
    EXPECT_EQ(run.status, 1);
    for (const auto& [path, content] : clean_) {
      SCOPED_TRACE(path);
      const bool cut = content.size() > limit;
      const std::string report = path == log_ ? CantWriteLog(path) : CantWrite(path);
      EXPECT_EQ(Contains(run.console, report), cut) << run.console;
      EXPECT_EQ(Contains(run.errors, Reason(path, "File too large")), cut) << run.errors;
      EXPECT_EQ(fs::exists(path), !cut);
      if (!cut) {
        EXPECT_TRUE(ReadWholeFile(path) == content);
      }
    }
    EXPECT_EQ(TemporaryFilesIn(temp_.Path()), 0u);
  }
}

TEST_F(FaultInjectionOnDisk, ReadOnlyOutputDirectory) {
  ASSERT_TRUE(fs::create_directory(outputDir_));
  ASSERT_EQ(chmod(outputDir_.c_str(), 0555), 0);
  // Permission bits do not stop a privileged user (CI runs as root).
  const std::string probe = (outputDir_ / "probe").string();
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd >= 0) {
    close(fd);
    unlink(probe.c_str());
    GTEST_SKIP() << "a read-only directory takes files for this user";
  }
  const DiskRun run = ConvertOnDisk(store_);
  for (const std::string& mail : mails_) {
    EXPECT_TRUE(Contains(run.console, CantOpen(mail))) << run.console;
    EXPECT_TRUE(Contains(run.errors, Reason(mail, "Permission denied"))) << run.errors;
  }
  EXPECT_TRUE(ReadWholeFile(log_) == clean_[log_]);
  ExpectRunWentOn(run, mails_);
}

// The files of the run on disk, by their path below `root`.
std::map<std::string, std::string> TreeBelow(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) tree[entry.path().lexically_relative(root).string()] = ReadWholeFile(entry.path());
  }
  return tree;
}

// The files of a Maildir folder are opened by the threads that write them,
// its directories made in the order of the run: a folder whose directories
// cannot be made is said once, and every number of threads prints and
// writes what one thread does.
TEST_F(FaultInjectionOnDisk, MaildirFolderThatCannotBeMadeAtEveryNumberOfThreads) {
  for (const char* taken : {"In", "In/cur", "In/tmp"}) {
    SCOPED_TRACE(taken);
    auto run = [&](const char* jobs) {
      std::error_code ignored;
      fs::remove_all(outputDir_, ignored);
      fs::remove(log_, ignored);
      fs::create_directories((outputDir_ / taken).parent_path());
      WriteWholeFile(outputDir_ / taken, "in the way");
      const DiskRun disk = RunOnDisk({"-f", "maildir", "-j", jobs, ArgumentFor(store_)});
      return std::make_pair(disk, TreeBelow(temp_.Path()));
    };
    const auto [one, oneTree] = run("1");
    EXPECT_EQ(one.status, 1);
    EXPECT_TRUE(Contains(one.console, std::string(MessageStart(kCantOpenMessageFile)))) << one.console;
    EXPECT_TRUE(Contains(one.errors, (outputDir_ / taken).string() + ": ")) << one.errors;
    for (const char* jobs : {"2", "8"}) {
      SCOPED_TRACE(testing::Message() << "-j " << jobs);
      const auto [more, moreTree] = run(jobs);
      EXPECT_EQ(more.status, one.status);
      EXPECT_EQ(more.console, one.console);
      EXPECT_EQ(more.errors, one.errors);
      EXPECT_EQ(moreTree, oneTree);
    }
  }
}

TEST_F(FaultInjectionOnDisk, OutputDirectoryTakenByAFile) {
  // Stops every user, root included: the directory cannot be made, and no
  // file can be opened below a plain file.
  WriteWholeFile(outputDir_, "in the way");
  const DiskRun run = ConvertOnDisk(store_);
  for (const std::string& mail : mails_) {
    EXPECT_TRUE(Contains(run.console, CantOpen(mail))) << run.console;
    EXPECT_TRUE(Contains(run.errors, Reason(mail, "Not a directory"))) << run.errors;
  }
  // The cause first: the directory that could not be made.
  EXPECT_EQ(run.errors.rfind(Reason(outputDir_.string(), "File exists"), 0), 0u) << run.errors;
  EXPECT_EQ(ReadWholeFile(outputDir_), "in the way");
  EXPECT_TRUE(ReadWholeFile(log_) == clean_[log_]);
  ExpectRunWentOn(run, mails_);

  // On disk, as in memory, the reports stand where the files were opened.
  const ConversionResult memory =
      ConvertInMemory(SampleStore(), store_.string(), {.unwritable = {mails_.begin(), mails_.end()}});
  EXPECT_EQ(memory.status, 1);
  EXPECT_EQ(run.console, memory.console);
}

TEST_F(FaultInjectionOnDisk, StoresThatCannotBeReadAreNamedWithTheReason) {
  struct Case {
    const char* name;
    fs::path store;
    std::string reason;
  };
  const fs::path directory = temp_.Path() / "dir.pfc";
  ASSERT_TRUE(fs::create_directory(directory));
  const fs::path cut = temp_.Path() / "cut.pfc";
  WriteWholeFile(cut, SampleStore().substr(0, 5));
  const fs::path other = temp_.Path() / "other.pfc";
  WriteWholeFile(other, "This is not a store, but long enough to be one.");
  const std::vector<Case> cases = {
      {"missing", temp_.Path() / "missing.pfc", "No such file or directory"},
      {"a directory", directory, "Is a directory"},
      {"cut inside the header", cut, "the file ends inside its header"},
      {"another format", other, "not a PFC store"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DiskRun run = ConvertOnDisk(c.store);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, Reason(c.store.string(), c.reason));
  }
}

TEST_F(FaultInjectionOnDisk, UnreadableStore) {
  // Permission bits do not stop a privileged user (CI runs as root).
  const fs::path locked = temp_.Path() / "locked.pfc";
  WriteWholeFile(locked, SampleStore());
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  const int fd = open(locked.c_str(), O_RDONLY);
  if (fd >= 0) {
    close(fd);
    GTEST_SKIP() << "an unreadable file can be read by this user";
  }
  const DiskRun run = ConvertOnDisk(locked);
  EXPECT_EQ(run.console, "Lets go:\nCan't open " + locked.string() + "!\n");
  EXPECT_EQ(run.errors, Reason(locked.string(), "Permission denied"));
}

// A message file whose name is taken on disk by something else (here a
// directory) takes the next free name of its series, whichever file it is,
// and standard error says so; the run reads and writes exactly what it
// does in memory when the same name is taken there.
TEST(FaultInjectionOnDiskOneFile, EachMessageFileWhoseNameIsTaken) {
  SetTimeZone("UTC0");
  TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  const fs::path store = temp.Path() / "box.pfc";
  WriteWholeFile(store, ForwardingStore());
  std::vector<std::string> mails;
  for (const auto& [path, content] : CleanOutput(ForwardingStore(), store.string())) {
    if (path.ends_with(".eml")) mails.push_back(path);
  }
  ASSERT_EQ(mails.size(), 12u);
  for (const std::string& blocked : mails) {
    SCOPED_TRACE(blocked);
    std::error_code ignored;
    fs::remove_all(temp.Path() / "mail_Box", ignored);
    fs::remove(store.string() + ".txt", ignored);
    ASSERT_TRUE(fs::create_directories(fs::path(blocked)));
    const DiskRun run = ConvertOnDisk(store);

    MemoryFileSystem files;
    files.files[store.string()] = ForwardingStore();
    files.directories = {temp.Path().string(), (temp.Path() / "mail_Box").string(), blocked};
    const ConversionResult memory = RunInMemory({store.string()}, std::move(files));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.status, memory.status);
    EXPECT_EQ(run.console, memory.console);
    EXPECT_EQ(run.errors, memory.errors);
    EXPECT_TRUE(Contains(run.errors, blocked + " holds another mail: written as ")) << run.errors;
    for (const auto& [path, content] : memory.files.files) {
      if (path == store.string()) continue;
      EXPECT_TRUE(ReadWholeFile(path) == content) << path;
    }
  }
}

TEST(OutputConfinement, OnDisk) {
  SetTimeZone("UTC0");
  for (const Hostile& hostile : HostileNames()) {
    SCOPED_TRACE(testing::PrintToString(hostile.name));
    TempDir temp;
    ASSERT_FALSE(temp.Path().empty());
    // Deep enough that a name climbing out of the store's directory would
    // still land inside the temporary directory, where it is seen.
    const fs::path storeDir = temp.Path() / "a" / "b" / "c" / "d" / "in";
    ASSERT_TRUE(fs::create_directories(storeDir));
    const fs::path store = storeDir / "box.pfc";
    WriteWholeFile(store, StoreNamed(hostile.name));
    const DiskRun run = ConvertOnDisk(store);
    EXPECT_EQ(run.status, hostile.diskStatus) << run.console;
    // The name the console announces is store text: on disk it is that
    // text's characters.
    const fs::path outputDir = PathFromStoreText("mail_" + AnnouncedName(run.console));

    std::vector<std::string> unexpected;
    int mails = 0;
    for (const auto& entry : fs::recursive_directory_iterator(temp.Path())) {
      const fs::path relative = fs::relative(entry.path(), temp.Path());
      const fs::path parent = entry.path().parent_path();
      if (entry.is_directory() && storeDir.string().rfind(entry.path().string() + "/", 0) == 0) {
        continue;  // one of the directories above the store
      }
      if (entry.path() == storeDir) continue;
      if (entry.path() == store || entry.path() == fs::path(store.string() + ".txt")) continue;
      if (entry.is_directory() && parent == storeDir && entry.path().filename() == outputDir) continue;
      if (entry.is_regular_file() && parent == storeDir / outputDir &&
          entry.path().extension() == ".eml") {
        ++mails;
        continue;
      }
      unexpected.push_back(relative.string());
    }
    EXPECT_TRUE(unexpected.empty()) << testing::PrintToString(unexpected);
    EXPECT_EQ(mails, hostile.diskStatus == 0 ? 2 : 0);
  }
}

#else

TEST(FaultInjectionOnDisk, Skipped) { GTEST_SKIP() << "the disk cases use POSIX file calls"; }

#endif

}  // namespace
}  // namespace filcabex
