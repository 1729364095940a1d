#include "common/disk_file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "common/output_file.h"
#include "common/paths.h"
#include "support/memory_file_system.h"
#include "support/temp_dir.h"

namespace filcabex {
namespace {

// A file in memory can be written only in a directory that exists: the
// text before the last separator of this machine.
TEST(MemoryFileSystem, WritesOnlyIntoDirectoriesThatExist) {
  const std::string inSub = std::string("sub") + kNativeSeparator + "file";
  const std::string deeper = std::string("sub") + kNativeSeparator + "deeper" + kNativeSeparator + "file";
  MemoryFileSystem files;
  EXPECT_FALSE(files.OpenForWriting(inSub));
  files.CreateDirectory("sub");
  std::unique_ptr<ByteSink> sink = files.OpenForWriting(inSub);
  ASSERT_TRUE(sink);
  sink->Write("abc");
  EXPECT_TRUE(sink->Close());
  EXPECT_EQ(files.files[inSub], "abc");
  EXPECT_FALSE(files.OpenForWriting(deeper));
  EXPECT_TRUE(files.OpenForWriting("top"));  // the working directory exists
  EXPECT_TRUE(files.OpenForWriting(std::string(1, kNativeSeparator) + "root"));
  ASSERT_TRUE(files.OpenForReading(inSub));
  EXPECT_FALSE(files.OpenForReading("missing"));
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
  std::unique_ptr<ByteSource> source = files.OpenForReading(Path("store"));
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
  EXPECT_FALSE(files.OpenForReading(Path("missing")));
}

TEST_F(DiskFileSystemTest, WritesSmallAndLargePiecesInOrder) {
  DiskFileSystem files;
  std::unique_ptr<ByteSink> sink = files.OpenForWriting(Path("out"));
  ASSERT_TRUE(sink);
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    const std::string piece(i % 100 == 0 ? 70000 : i % 13, static_cast<char>('a' + i % 26));
    sink->Write(piece);
    expected += piece;
  }
  EXPECT_TRUE(sink->Close());
  EXPECT_TRUE(sink->Close());  // the same outcome again
  EXPECT_TRUE(Contents("out") == expected);

  files.CreateDirectory(Path("sub"));
  files.CreateDirectory(Path("sub"));  // an existing directory is fine
  EXPECT_TRUE(std::filesystem::is_directory(temp_.Path() / "sub"));
  EXPECT_FALSE(files.OpenForWriting(Path("no/such/dir/file")));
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
    std::unique_ptr<OutputFile> sink = files.OpenForWriting(Path("closed"));
    dropped = files.OpenForWriting(Path("dropped"));
    ASSERT_TRUE(sink && dropped);
    sink->Write(big);
    dropped->Write(big);
    sink->CloseInBackground();
    sink->Write("after the closing");  // dropped
    EXPECT_TRUE(sink->Close());
    EXPECT_TRUE(sink->ClosingEnded());
    closed = std::move(sink);
  }
  EXPECT_TRUE(closed->Close());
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
      std::unique_ptr<OutputFile> sink = files.OpenForWriting(Path(std::to_string(i) + ".eml"));
      ASSERT_TRUE(sink) << i;
      sink->Write(std::string(static_cast<std::size_t>(i % 300) * 100, 'x'));
      sink->CloseInBackground();
      closing.push_back(std::move(sink));
    }
    EXPECT_FALSE(files.OpenForWriting(Path("no/such/dir/file")));
  }
  for (int i = 0; i < 3000; ++i) {
    EXPECT_TRUE(closing[static_cast<std::size_t>(i)]->ClosingEnded());
    EXPECT_TRUE(closing[static_cast<std::size_t>(i)]->Close());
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
  ASSERT_TRUE(disk.CreateDirectory(base / "tmp") && disk.CreateDirectory(base / "cur"));
  for (FileSystem* files : {static_cast<FileSystem*>(&disk), static_cast<FileSystem*>(&memory)}) {
    const bool onDisk = files == &disk;
    auto contents = [&](const std::filesystem::path& path) {
      if (!onDisk) return memory.files[PathText(path)];
      std::ifstream in(path, std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      return bytes.str();
    };
    std::unique_ptr<OutputFile> box = files->OpenForWriting(base / "In.mbox");
    ASSERT_TRUE(box);
    const std::vector<std::pair<std::string, bool>> parts = {
        {"one\n", true}, {std::string(100000, 'x'), false}, {"two\n", true}, {"dropped", false}, {"three\n", true}};
    for (const auto& [bytes, kept] : parts) {
      std::unique_ptr<OutputFile> part = box->StartPart();
      ASSERT_TRUE(part);
      part->Write(bytes);
      if (kept) {
        part->CloseInBackground();
        EXPECT_TRUE(part->Close());
        EXPECT_EQ(part->Placed(), OutputFile::Placement::kNew);
      } else {
        part->Discard();
      }
    }
    box->SetTime(1046784243);
    EXPECT_TRUE(box->Close());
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
    std::unique_ptr<OutputFile> mail = files->CreateOutputFile(inCur);
    ASSERT_TRUE(mail);
    mail->Write("mail\n");
    EXPECT_TRUE(mail->Close());
    EXPECT_EQ(mail->PlacedPath(), inCur.Path());
    EXPECT_EQ(contents(inCur.Path()), "mail\n");
    if (onDisk) {
      EXPECT_TRUE(std::filesystem::is_empty(base / "tmp"));
    } else {
      for (const auto& [path, content] : memory.files) EXPECT_FALSE(IsTemporaryName(BaseName(path))) << path;
    }
  }
}

}  // namespace
}  // namespace filcabex
