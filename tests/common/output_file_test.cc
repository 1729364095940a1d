// How a complete file takes its name: a taken name moves it on to the next
// one of its series only when it is taken (any other failure fails it), and
// a taken name counts as its own only when the file there holds exactly its
// bytes, every one of them; a taken file that cannot be read fails it, with
// no copy under the next name.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/disk_platform.h"
#include "common/output_file.h"
#include "support/temp_dir.h"

namespace filcabex {
namespace {

TEST(PlaceFile, OnlyATakenNameMovesTheFileOn) {
  struct Case {
    const char* what;
    std::vector<int> errors;  // what each name tried gives
    int comparedAtTaken;      // what the comparison with a taken name gives
    OutputFile::Placement placed;
    std::size_t tried;
    int error;
  };
  const Case cases[] = {
      {"the first name", {0}, EEXIST, OutputFile::Placement::kNew, 1, 0},
      {"the next name", {EEXIST, 0}, EEXIST, OutputFile::Placement::kOtherName, 2, 0},
      {"the same bytes there", {EEXIST}, 0, OutputFile::Placement::kSame, 1, 0},
      {"a taken file that cannot be read", {EEXIST, 0}, EACCES, OutputFile::Placement::kNone, 1, EACCES},
      {"no permission", {EACCES, 0}, EEXIST, OutputFile::Placement::kNone, 1, EACCES},
      {"a full disk after a taken name", {EEXIST, ENOSPC, 0}, EEXIST, OutputFile::Placement::kNone, 2, ENOSPC},
      {"a read-only file system", {EROFS}, EEXIST, OutputFile::Placement::kNone, 1, EROFS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OutputName name{"d", "m", ".eml"};
    std::vector<std::filesystem::path> tried;
    bool dropped = false;
    std::filesystem::path placedAt;
    int error = -1;
    const OutputFile::Placement placed = PlaceFile(
        name,
        [&](const std::filesystem::path& path) {
          tried.push_back(path);
          return tried.size() <= c.errors.size() ? c.errors[tried.size() - 1] : 0;
        },
        [&](const std::filesystem::path&) { return c.comparedAtTaken; }, [&] { dropped = true; }, placedAt,
        error);
    EXPECT_EQ(placed, c.placed);
    EXPECT_EQ(tried.size(), c.tried);
    EXPECT_EQ(error, c.error);
    // A file that takes no name of its own is dropped.
    EXPECT_EQ(dropped, placed == OutputFile::Placement::kNone || placed == OutputFile::Placement::kSame);
    if (placed != OutputFile::Placement::kNone) {
      EXPECT_EQ(placedAt, tried.back());
    }
  }
}

#if !defined(_WIN32)
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The comparison of a new file with the file of a taken name, for files
// with a name and, where the system has them, for files without one.
TEST(PlaceFile, TheSameBytesAreEveryByteTheSame) {
  TempDir temp;
  const std::string big(200000, 'x');
  std::string late = big;
  late[70000] = 'y';
  std::string last = big;
  last.back() = 'y';
  struct Case {
    const char* what;
    std::string taken;
    std::string written;
    bool same;
  };
  const Case cases[] = {
      {"the same", big, big, true},
      {"both empty", "", "", true},
      {"a prefix of the taken file", big, big.substr(0, 100000), false},
      {"a prefix of the whole buffer", big, big.substr(0, 65536), false},
      {"longer than the taken file", big.substr(0, 65536), big, false},
      {"empty beside a file", big, "", false},
      {"another byte after 64 KiB", big, late, false},
      {"another last byte", big, last, false},
      {"another first byte", "a" + big, "b" + big, false},
  };
  const std::shared_ptr<disk::Directory> directory = disk::OpenDirectory(temp.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(temp.Path() / "taken", c.taken);
    WriteFile(temp.Path() / "new", c.written);
    const int compared = c.same ? 0 : EEXIST;
    EXPECT_EQ(disk::CompareContent(*directory, "new", *directory, "taken"), compared);
    disk::FileHandle unnamed = disk::CreateUnnamed(*directory);
    if (!unnamed) continue;
    ASSERT_EQ(std::fwrite(c.written.data(), 1, c.written.size(), unnamed.get()), c.written.size());
    std::fflush(unnamed.get());
    EXPECT_EQ(disk::CompareWithUnnamed(unnamed.get(), *directory, "taken"), compared);
  }
  // A directory at the name, and a name that is gone, hold no mail: the
  // file takes the next name.
  std::filesystem::create_directory(temp.Path() / "a directory");
  EXPECT_EQ(disk::CompareContent(*directory, "new", *directory, "a directory"), EEXIST);
  EXPECT_EQ(disk::CompareContent(*directory, "new", *directory, "gone"), EEXIST);
}
#endif

}  // namespace
}  // namespace filcabex
