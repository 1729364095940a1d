#include "common/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace filcabex {
namespace {

class DiskFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("filcabex-fs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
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
  std::ifstream in(Path("out"), std::ios::binary);
  std::stringstream written;
  written << in.rdbuf();
  EXPECT_TRUE(written.str() == expected);

  files.CreateDirectory(Path("sub"));
  files.CreateDirectory(Path("sub"));  // an existing directory is fine
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "sub"));
  EXPECT_FALSE(files.OpenForWriting(Path("no/such/dir/file")));
}

}  // namespace
}  // namespace filcabex
