#include "common/disk_file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "common/disk_platform.h"
#include "common/output_file.h"
#include "common/paths.h"
#include "support/faulty_file_system.h"
#include "support/file_results.h"
#include "support/memory_file_system.h"
#include "support/temp_dir.h"

namespace filcabex {
namespace {

// What a file holds: in `memory`, or on disk where it is null.
std::string Contents(MemoryFileSystem* memory, const std::filesystem::path& path) {
  if (memory != nullptr) return memory->files[PathText(path)];
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A file in memory can be written only in a directory that exists: the
// text before the last separator of this machine.
TEST(MemoryFileSystem, WritesOnlyIntoDirectoriesThatExist) {
  const std::string inSub = std::string("sub") + kNativeSeparator + "file";
  const std::string deeper = std::string("sub") + kNativeSeparator + "deeper" + kNativeSeparator + "file";
  MemoryFileSystem files;
  EXPECT_FALSE(files.OpenForWriting(inSub).Ok());
  EXPECT_TRUE(files.CreateDirectory("sub").Ok());
  std::unique_ptr<ByteSink> sink = OrNull(files.OpenForWriting(inSub));
  ASSERT_TRUE(sink);
  sink->Write("abc");
  EXPECT_TRUE(sink->Close().Ok());
  EXPECT_EQ(files.files[inSub], "abc");
  EXPECT_FALSE(files.OpenForWriting(deeper).Ok());
  EXPECT_TRUE(files.OpenForWriting("top").Ok());  // the working directory exists
  EXPECT_TRUE(files.OpenForWriting(std::string(1, kNativeSeparator) + "root").Ok());
  ASSERT_TRUE(files.OpenForReading(inSub).Ok());
  EXPECT_FALSE(files.OpenForReading("missing").Ok());
}

class DiskFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(temp_.Path().empty()); }
  std::string Path(const std::string& name) const { return (temp_.Path() / name).string(); }
  std::string Contents(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    return written.str();
  }

  TempDir temp_;
};

// Reads at scattered positions and of every size, across the edges of the
// reader's buffer, must give exactly the file's bytes.
TEST_F(DiskFileSystemTest, ReadsWhatTheFileHoldsWhereverItSeeks) {
  std::string content(700 * 1024 + 123, '\0');
  std::mt19937 random(7);
  for (char& c : content) c = static_cast<char>(random());
  {
    std::ofstream out(Path("store"), std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  DiskFileSystem files;
  std::unique_ptr<ByteSource> source = OrNull(files.OpenForReading(Path("store")));
  ASSERT_TRUE(source);
  EXPECT_EQ(source->Size(), content.size());
  std::vector<char> into(600 * 1024);
  for (int i = 0; i < 400; ++i) {
    const std::uint64_t at = random() % (content.size() + 10);
    const std::size_t count = (i % 7 == 0) ? random() % into.size() : random() % 5000;
    ASSERT_TRUE(source->Seek(at));
    const std::size_t got = source->Read(into.data(), count);
    const std::size_t expected =
        at >= content.size() ? 0 : std::min<std::size_t>(count, content.size() - at);
    ASSERT_EQ(got, expected) << at << " " << count;
    ASSERT_EQ(std::string(into.data(), got), content.substr(at < content.size() ? at : 0, got));
    EXPECT_EQ(source->Position(), at + got);
  }
  EXPECT_FALSE(files.OpenForReading(Path("missing")).Ok());
}

// A file made without a name takes one by its handle or through /proc
// alike, and neither way replaces a name that is there.
TEST_F(DiskFileSystemTest, UnnamedFilesTakeANameOnlyWhereNoneIs) {
  const std::shared_ptr<disk::Directory> directory = disk::OpenDirectory(temp_.Path());
  ASSERT_TRUE(directory);
  using Link = int (*)(std::FILE*, const disk::Directory&, const std::filesystem::path&);
  const std::vector<std::pair<const char*, Link>> ways = {{"by handle", disk::LinkUnlessTaken},
                                                          {"through proc", disk::LinkThroughProc}};
  for (const auto& [way, link] : ways) {
    SCOPED_TRACE(way);
    const std::string name = std::string("named ") + way;
    disk::FileHandle first = disk::CreateUnnamed(*directory);
    if (!first) GTEST_SKIP() << "no unnamed files here";
    std::fputs("first", first.get());
    ASSERT_EQ(std::fflush(first.get()), 0);
    EXPECT_EQ(link(first.get(), *directory, name), 0);
    disk::FileHandle second = disk::CreateUnnamed(*directory);
    ASSERT_TRUE(second);
    std::fputs("second", second.get());
    ASSERT_EQ(std::fflush(second.get()), 0);
    EXPECT_EQ(link(second.get(), *directory, name), EEXIST);
    EXPECT_EQ(Contents(name), "first");
  }
}

TEST_F(DiskFileSystemTest, WritesSmallAndLargePiecesInOrder) {
  DiskFileSystem files;
  std::unique_ptr<ByteSink> sink = OrNull(files.OpenForWriting(Path("out")));
  ASSERT_TRUE(sink);
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    const std::string piece(i % 100 == 0 ? 70000 : i % 13, static_cast<char>('a' + i % 26));
    sink->Write(piece);
    expected += piece;
  }
  EXPECT_TRUE(sink->Close().Ok());
  EXPECT_TRUE(sink->Close().Ok());  // the same outcome again
  EXPECT_TRUE(Contents("out") == expected);

  EXPECT_TRUE(files.CreateDirectory(Path("sub")).Ok());
  EXPECT_TRUE(files.CreateDirectory(Path("sub")).Ok());  // an existing directory is fine
  EXPECT_TRUE(std::filesystem::is_directory(temp_.Path() / "sub"));
  EXPECT_FALSE(files.OpenForWriting(Path("no/such/dir/file")).Ok());
}

// Files are written behind the caller: each is complete once its closing
// has ended, and a sink dropped without closing, even after its file
// system, still writes everything it took.
TEST_F(DiskFileSystemTest, FilesClosedInTheBackgroundAreComplete) {
  const std::string big(300 * 1024 + 5, 'b');
  std::unique_ptr<OutputFile> closed;
  std::unique_ptr<OutputFile> dropped;
  {
    DiskFileSystem files;
    std::unique_ptr<OutputFile> sink = OrNull(files.OpenForWriting(Path("closed")));
    dropped = OrNull(files.OpenForWriting(Path("dropped")));
    ASSERT_TRUE(sink && dropped);
    sink->Write(big);
    dropped->Write(big);
    sink->CloseInBackground();
    sink->Write("after the closing");  // dropped
    EXPECT_TRUE(sink->Close().Ok());
    EXPECT_TRUE(sink->ClosingEnded());
    closed = std::move(sink);
  }
  EXPECT_TRUE(closed->Close().Ok());
  EXPECT_TRUE(Contents("closed") == big);
  // The last of the sinks to go waits for what the writing thread still
  // holds.
  closed.reset();
  dropped.reset();
  EXPECT_TRUE(Contents("dropped") == big);
}

// Files opened one after the other and closed in the background, far more
// than may be open at once, all come out complete, and each closing ends.
TEST_F(DiskFileSystemTest, ManyFilesClosedInTheBackground) {
  std::vector<std::unique_ptr<OutputFile>> closing;
  {
    DiskFileSystem files;
    for (int i = 0; i < 3000; ++i) {
      std::unique_ptr<OutputFile> sink = OrNull(files.OpenForWriting(Path(std::to_string(i) + ".eml")));
      ASSERT_TRUE(sink) << i;
      sink->Write(std::string(static_cast<std::size_t>(i % 300) * 100, 'x'));
      sink->CloseInBackground();
      closing.push_back(std::move(sink));
    }
    EXPECT_FALSE(files.OpenForWriting(Path("no/such/dir/file")).Ok());
  }
  for (int i = 0; i < 3000; ++i) {
    EXPECT_TRUE(closing[static_cast<std::size_t>(i)]->ClosingEnded());
    EXPECT_TRUE(closing[static_cast<std::size_t>(i)]->Close().Ok());
    EXPECT_EQ(Contents(std::to_string(i) + ".eml"), std::string(static_cast<std::size_t>(i % 300) * 100, 'x'));
  }
}

}  // namespace
}  // namespace filcabex

namespace filcabex {
namespace {

// Parts of one file, a time and a file written elsewhere until complete, on
// disk and in memory alike: a part dropped or not written whole is taken
// back out, and the file keeps the parts before and after it.
TEST(OutputFiles, PartsTimesAndTemporaryDirectories) {
  TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  DiskFileSystem disk;
  MemoryFileSystem memory;
  const std::filesystem::path base = temp.Path();
  memory.directories = {PathText(base), PathText(base / "tmp"), PathText(base / "cur")};
  ASSERT_TRUE(disk.CreateDirectory(base / "tmp").Ok() && disk.CreateDirectory(base / "cur").Ok());
  for (FileSystem* files : {static_cast<FileSystem*>(&disk), static_cast<FileSystem*>(&memory)}) {
    const bool onDisk = files == &disk;
    auto contents = [&](const std::filesystem::path& path) { return Contents(onDisk ? nullptr : &memory, path); };
    std::unique_ptr<OutputFile> box = OrNull(files->OpenForWriting(base / "In.mbox"));
    ASSERT_TRUE(box);
    const std::vector<std::pair<std::string, bool>> parts = {
        {"one\n", true}, {std::string(100000, 'x'), false}, {"two\n", true}, {"dropped", false}, {"three\n", true}};
    for (const auto& [bytes, kept] : parts) {
      std::unique_ptr<OutputFile> part = box->StartPart();
      ASSERT_TRUE(part);
      part->Write(bytes);
      if (kept) {
        part->CloseInBackground();
        EXPECT_TRUE(part->Close().Ok());
        EXPECT_EQ(part->Placed(), OutputFile::Placement::kNew);
      } else {
        part->Discard();
      }
    }
    box->SetTime(1046784243);
    EXPECT_TRUE(box->Close().Ok());
    if (!onDisk) {
      EXPECT_EQ(memory.times[PathText(base / "In.mbox")], 1046784243);
    } else {
#if !defined(_WIN32)
      // Before the file is read, which may move its access time.
      struct stat status {};
      ASSERT_EQ(stat((base / "In.mbox").c_str(), &status), 0);
      EXPECT_EQ(status.st_mtime, 1046784243);
      EXPECT_EQ(status.st_atime, 1046784243);
#endif
    }
    EXPECT_EQ(contents(base / "In.mbox"), "one\ntwo\nthree\n");

    OutputName inCur{base / "cur", "1046784243.In_030304_142403", ".filcabex:2,S"};
    inCur.temporaryDirectory = base / "tmp";
    std::unique_ptr<OutputFile> mail = OrNull(files->CreateOutputFile(inCur));
    ASSERT_TRUE(mail);
    mail->Write("mail\n");
    EXPECT_TRUE(mail->Close().Ok());
    EXPECT_EQ(mail->PlacedPath(), inCur.Path());
    EXPECT_EQ(contents(inCur.Path()), "mail\n");
    if (onDisk) {
      EXPECT_TRUE(std::filesystem::is_empty(base / "tmp"));
    } else {
      for (const auto& [path, content] : memory.files) EXPECT_FALSE(IsTemporaryName(BaseName(path))) << path;
    }
  }
}

// Every operation that fails says why, with the system's text for it, on
// disk and in memory alike; one that is done says nothing.
TEST(FileOperations, EachFailureComesWithItsReason) {
  TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::filesystem::path base = temp.Path();
  DiskFileSystem disk;
  MemoryFileSystem memory;
  memory.directories = {PathText(base), PathText(base / "dir")};
  memory.files[PathText(base / "file")] = "x";
  ASSERT_TRUE(disk.CreateDirectory(base / "dir").Ok());
  std::ofstream(base / "file") << "x";
  struct Case {
    const char* what;
    std::function<FileStatus(FileSystem&)> run;
    int error;  // 0: done
  };
  const std::vector<Case> cases = {
      {"read a missing file", [&](FileSystem& f) { return f.OpenForReading(base / "missing").Status(); }, ENOENT},
      {"read a directory", [&](FileSystem& f) { return f.OpenForReading(base / "dir").Status(); }, EISDIR},
      {"read a file", [&](FileSystem& f) { return f.OpenForReading(base / "file").Status(); }, 0},
      {"make a directory on a file", [&](FileSystem& f) { return f.CreateDirectory(base / "file"); }, EEXIST},
      {"make a directory in a file", [&](FileSystem& f) { return f.CreateDirectories(base / "file" / "in"); },
       ENOTDIR},
      {"make an existing directory", [&](FileSystem& f) { return f.CreateDirectory(base / "dir"); }, 0},
      {"write in a missing directory",
       [&](FileSystem& f) { return f.OpenForWriting(base / "missing" / "file").Status(); }, ENOENT},
      {"remove a missing file", [&](FileSystem& f) { return f.RemoveFile(base / "missing"); }, ENOENT},
  };
  for (FileSystem* files : {static_cast<FileSystem*>(&disk), static_cast<FileSystem*>(&memory)}) {
    for (const Case& c : cases) {
      const FileStatus outcome = c.run(*files);
      const std::string where = std::string(files == &disk ? "on disk: " : "in memory: ") + c.what;
      EXPECT_EQ(outcome.Ok(), c.error == 0) << where;
      if (c.error == 0) {
        EXPECT_EQ(outcome.Reason(), "") << where;
        continue;
      }
#if defined(_WIN32)
      // The system's own texts, which differ from those of the error numbers.
      if (files == &disk) {
        EXPECT_NE(outcome.Reason(), "") << where;
        continue;
      }
#endif
      EXPECT_EQ(outcome.Reason(), std::generic_category().message(c.error)) << where;
    }
  }
}

// A taken name is written over only where it holds an empty file and the
// new file is not empty: on disk (each way of bringing files onto the
// disk) and in memory alike, in a directory of its own and through a
// Maildir's tmp/.
TEST(OutputFiles, OnlyAnEmptyFileIsWrittenOver) {
  using Placement = OutputFile::Placement;
  struct Case {
    const char* what;
    std::optional<std::string> taken;  // what holds the name; none: a directory
    std::string written;
    Placement placed;
    std::string atName;  // what the name holds afterwards
    std::string atSecond;  // what "_2" holds afterwards
  };
  const std::vector<Case> cases = {
      {"empty, a mail written", "", "mail\n", Placement::kTakenBack, "mail\n", ""},
      {"empty, nothing written", "", "", Placement::kSame, "", ""},
      {"another mail", "other\n", "mail\n", Placement::kOtherName, "other\n", "mail\n"},
      {"the same mail", "mail\n", "mail\n", Placement::kSame, "mail\n", ""},
      {"a directory", std::nullopt, "mail\n", Placement::kOtherName, "", "mail\n"},
  };
  TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  DiskFileSystem wholeFileSystems(DiskFileSystem::SyncMethod::kWholeFileSystems);
  DiskFileSystem eachFile(DiskFileSystem::SyncMethod::kEachFile);
  MemoryFileSystem memory;
  const std::vector<std::pair<const char*, FileSystem*>> systems = {
      {"whole file systems", &wholeFileSystems}, {"each file", &eachFile}, {"memory", &memory}};
  int run = 0;
  for (const auto& [system, files] : systems) {
    for (const bool maildir : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(system) + (maildir ? ", Maildir: " : ": ") + c.what);
        const bool onDisk = files != &memory;
        const std::filesystem::path base = temp.Path() / std::to_string(++run);
        files->KeepDurable();
        ASSERT_TRUE(files->CreateDirectories(base / "cur").Ok() && files->CreateDirectory(base / "tmp").Ok());
        OutputName name{base / "cur", "mail", ".eml"};
        if (maildir) name.temporaryDirectory = base / "tmp";
        if (!c.taken) {
          ASSERT_TRUE(files->CreateDirectory(name.Path()).Ok());
        } else if (onDisk) {
          std::ofstream(name.Path(), std::ios::binary) << *c.taken;
        } else {
          memory.files[PathText(name.Path())] = *c.taken;
        }
        std::unique_ptr<OutputFile> file = OrNull(files->CreateOutputFile(name));
        ASSERT_TRUE(file);
        file->Write(c.written);
        EXPECT_TRUE(file->Close().Ok());
        EXPECT_EQ(file->Placed(), c.placed);
        const FileStatus durable = files->MakeDurable();
        EXPECT_TRUE(durable.Ok()) << durable.Reason();
        auto contents = [&](const std::filesystem::path& path) {
          return Contents(onDisk ? nullptr : &memory, path);
        };
        if (c.taken) {
          EXPECT_EQ(contents(name.Path()), c.atName);
        }
        EXPECT_EQ(contents(name.PathAt(2)), c.atSecond);
        // Nothing is left beside them: no temporary file, no file moved aside.
        if (onDisk) {
          std::vector<std::string> names;
          for (const auto& entry : std::filesystem::directory_iterator(base / "cur")) {
            names.push_back(PathText(entry.path().filename()));
          }
          std::sort(names.begin(), names.end());
          std::vector<std::string> expected = {"mail.eml"};
          if (!c.atSecond.empty()) expected.push_back("mail_2.eml");
          EXPECT_EQ(names, expected);
          EXPECT_TRUE(std::filesystem::is_empty(base / "tmp"));
        }
      }
    }
  }
}

// Taking an empty file back moves it aside first and looks at what was
// moved: a file that holds bytes stays under its name, a missing one is
// not made.
TEST_F(DiskFileSystemTest, TakesBackEmptyFilesAlone) {
  const std::shared_ptr<disk::Directory> directory = disk::OpenDirectory(temp_.Path());
  struct Case {
    const char* what;
    std::optional<std::string> content;
    bool takenBack;
  };
  for (const Case& c : std::vector<Case>{{"empty", "", true}, {"a byte", "x", false}, {"none", std::nullopt, false}}) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string("taken ") + c.what;
    if (c.content) std::ofstream(Path(name), std::ios::binary) << *c.content;
    EXPECT_EQ(disk::TakeBackEmpty(*directory, name, ".aside"), c.takenBack);
    EXPECT_EQ(std::filesystem::exists(Path(name)), c.content && !c.takenBack);
    if (c.content && !c.takenBack) {
      EXPECT_EQ(Contents(name), *c.content);
    }
    EXPECT_FALSE(std::filesystem::exists(Path(".aside")));
  }
#if !defined(_WIN32)
  // A link to an empty file is not an empty file of this directory.
  std::ofstream(Path("empty target"), std::ios::binary).flush();
  std::filesystem::create_symlink(Path("empty target"), Path("link"));
  EXPECT_FALSE(disk::TakeBackEmpty(*directory, "link", ".aside"));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));
#endif
}

#if !defined(_WIN32)
// A file that takes the next name of its series after it was compared with
// the file of a taken name (another mail's, or an empty one it takes the
// place of) keeps the time it was given, its access time too: the
// comparison reads it. Written without a name and under a
// temporary name in another directory alike.
TEST(OutputFiles, AFileComparedOnItsWayKeepsItsTimes) {
  TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  DiskFileSystem disk;
  const std::filesystem::path base = temp.Path();
  ASSERT_TRUE(disk.CreateDirectory(base / "tmp").Ok() && disk.CreateDirectory(base / "cur").Ok());
  OutputName plain{base, "In_030304_142403", ".eml"};
  OutputName inCur{base / "cur", "1046784243.In_030304_142403", ".filcabex:2,S"};
  inCur.temporaryDirectory = base / "tmp";
  // What holds the name, and where the file goes then.
  const std::vector<std::tuple<std::string, OutputFile::Placement, std::uint32_t>> taken = {
      {"another mail\n", OutputFile::Placement::kOtherName, 2}, {"", OutputFile::Placement::kTakenBack, 1}};
  for (const auto& [holds, placed, at] : taken) {
    for (const OutputName& name : {plain, inCur}) {
      std::filesystem::remove(name.PathAt(1));
      std::filesystem::remove(name.PathAt(2));
      std::ofstream(name.Path(), std::ios::binary) << holds;
      std::unique_ptr<OutputFile> file = OrNull(disk.CreateOutputFile(name));
      ASSERT_TRUE(file);
      file->Write("this mail\n");
      file->SetTime(1046784243);
      ASSERT_TRUE(file->Close().Ok());
      EXPECT_EQ(file->Placed(), placed);
      ASSERT_EQ(file->PlacedPath(), name.PathAt(at));
      struct stat status {};
      ASSERT_EQ(stat(name.PathAt(at).c_str(), &status), 0);
      EXPECT_EQ(status.st_mtime, 1046784243) << name.PathAt(at);
      EXPECT_EQ(status.st_atime, 1046784243) << name.PathAt(at);
    }
  }
}
#endif

}  // namespace
}  // namespace filcabex

namespace filcabex {
namespace {

// What one file of SharedFileSystems is and what its run makes of it.
struct SharedJob {
  OutputName name;
  std::vector<std::string> pieces;  // written in parts of one file when `parts`
  bool parts = false;
  bool dropped = false;
  bool inBackground = false;  // CloseInBackground, then Close on any writer
  std::optional<std::int64_t> time;
  std::unique_ptr<OutputFile> file;
  bool closing = false;  // closed in the background, to be waited for
  std::string outcome;
};

std::string Outcome(OutputFile& file, const FileStatus& closed) {
  return std::string(closed.Ok() ? "closed " : "failed ") + std::to_string(static_cast<int>(file.Placed())) + " " +
         PathText(file.PlacedPath()) + " " + closed.Reason();
}

// Writes a job's file; false when the job's closing is still to be waited
// for (Close), which may happen on another thread.
bool WriteJob(SharedJob& job) {
  OutputFile& file = *job.file;
  if (job.parts) {
    for (const std::string& piece : job.pieces) {
      std::unique_ptr<OutputFile> part = file.StartPart();
      part->Write(piece);
      job.outcome += part->Close().Ok() ? "part kept; " : "part cut; ";
    }
  } else {
    for (const std::string& piece : job.pieces) file.Write(piece);
  }
  if (job.time) file.SetTime(*job.time);
  if (job.dropped) {
    file.Discard();
    job.outcome += "dropped";
    return true;
  }
  if (!job.inBackground) {
    job.outcome += Outcome(file, file.Close());
    return true;
  }
  file.CloseInBackground();
  job.outcome += file.ClosingEnded() ? "ended at once; " : "ended later; ";
  job.closing = true;
  return false;
}

struct SharedRun {
  MemoryFileSystem memory;
  std::vector<std::string> opened;
  std::vector<std::string> outcomes;
};

// 200 files in four directories and a Maildir folder, some of them mbox
// files written in parts; some cannot be opened, lose what they are given,
// outgrow the room a file has, find their name taken or are dropped. This
// thread opens them (and makes the directories, and clears the Maildir
// folder of what earlier runs left) in order, and hands each file on to
// one of `writers` threads, or writes and closes it at once when there are
// none.
SharedRun RunShared(int writers) {
  SharedRun run;
  run.memory.files[PathText(std::filesystem::path("md") / "tmp" / TemporaryName(7, 1))] = "left over";
  FileFaults faults{.writeLimit = 2500, .closingsEndWhenAskedAgain = true};
  std::vector<SharedJob> jobs(200);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SharedJob& job = jobs[i];
    const bool maildir = i >= 150;
    job.parts = !maildir && i % 5 == 1;
    job.name = OutputName{maildir ? std::filesystem::path("md") / "cur" : std::filesystem::path("box" + std::to_string(i % 4)),
                          "f" + std::to_string(i), job.parts ? ".mbox" : ".eml"};
    if (maildir) job.name.temporaryDirectory = std::filesystem::path("md") / "tmp";
    for (std::size_t piece = 0; piece < 3; ++piece) {
      job.pieces.emplace_back((i * 37 + piece * 101) % 1100, static_cast<char>('a' + (i + piece) % 26));
    }
    job.dropped = i % 19 == 9;
    job.inBackground = i % 3 == 0;
    if (i % 4 == 0) job.time = 1046784243 + static_cast<std::int64_t>(i);
    const std::string path = PathText(job.name.Path());
    if (i % 17 == 3) faults.unwritable.insert(path);
    if (i % 13 == 5) faults.losing.insert(path);
    // Half of the names taken hold the file's very bytes.
    if (i % 11 == 7) faults.appearing[path] = i % 22 == 7 ? job.pieces[0] + job.pieces[1] + job.pieces[2] : "other";
  }
  FaultyFileSystem files(run.memory, std::move(faults));

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::size_t> waiting;  // jobs to write, or to wait for
  std::size_t done = 0;
  auto finish = [&] {
    const std::lock_guard<std::mutex> held(mutex);
    ++done;
    changed.notify_all();
  };
  auto write = [&] {
    std::unique_lock<std::mutex> held(mutex);
    while (true) {
      changed.wait(held, [&] { return !waiting.empty() || done == jobs.size(); });
      if (waiting.empty()) return;
      SharedJob& job = jobs[waiting.front()];
      waiting.pop_front();
      held.unlock();
      bool ended = true;
      if (job.closing) {
        job.outcome += Outcome(*job.file, job.file->Close());
      } else {
        ended = WriteJob(job);
      }
      held.lock();
      if (ended) {
        ++done;
      } else {
        waiting.push_back(static_cast<std::size_t>(&job - jobs.data()));
      }
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < writers; ++i) threads.emplace_back(write);

  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SharedJob& job = jobs[i];
    if (i < 4) (void)files.CreateDirectory(job.name.directory);
    if (i == 150) {
      (void)files.CreateDirectories(job.name.directory);
      (void)files.CreateDirectory(job.name.temporaryDirectory);
      job.outcome = std::to_string(files.RemoveLeftovers(job.name.temporaryDirectory).removed) + " left over; ";
    }
    FileResult<std::unique_ptr<OutputFile>> opened = files.CreateOutputFile(job.name);
    if (opened.Ok()) job.file = std::move(opened).Value();
    if (!job.file) {
      job.outcome += "not opened: " + opened.Reason();
      finish();
    } else if (writers == 0) {
      if (!WriteJob(job)) job.outcome += Outcome(*job.file, job.file->Close());
      finish();
    } else {
      const std::lock_guard<std::mutex> held(mutex);
      waiting.push_back(i);
      changed.notify_all();
    }
  }
  for (std::thread& thread : threads) thread.join();
  run.opened = files.opened;
  for (SharedJob& job : jobs) run.outcomes.push_back(job.outcome);
  return run;
}

// A file system shared by one thread that opens and four that write and
// close gives every file exactly what one thread gives it, faults and all.
TEST(SharedFileSystems, FilesWrittenAndClosedOnOtherThreadsComeOutAsOnOne) {
  const SharedRun alone = RunShared(0);
  // The run meets every fault it is meant to.
  for (const std::string_view kind : {"not opened: Permission denied", "No space left on device", "part cut",
                                  "dropped", "closed 2", "closed 3", "1 left over"}) {
    EXPECT_TRUE(std::any_of(alone.outcomes.begin(), alone.outcomes.end(),
                            [&](const std::string& outcome) { return outcome.find(kind) != std::string::npos; }))
        << kind;
  }
  MemoryFileSystem memory;
  FaultyFileSystem faulty(memory);
  EXPECT_TRUE(memory.SharedByThreads() && faulty.SharedByThreads());

  const SharedRun shared = RunShared(4);
  EXPECT_EQ(shared.outcomes, alone.outcomes);
  EXPECT_EQ(shared.opened, alone.opened);
  EXPECT_TRUE(shared.memory.files == alone.memory.files);
  EXPECT_EQ(shared.memory.directories, alone.memory.directories);
  EXPECT_EQ(shared.memory.times, alone.memory.times);
  for (const auto& [path, content] : shared.memory.files) EXPECT_FALSE(IsTemporaryName(BaseName(path))) << path;
}

}  // namespace
}  // namespace filcabex
