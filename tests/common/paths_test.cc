#include "common/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace filcabex {
namespace {

TEST(Paths, SplitAtTheLastSeparatorOfThisMachine) {
  struct Case {
    std::string path;
    std::string directory;  // DirectoryPart
    std::string base;       // BaseName
  };
  const std::vector<Case> cases = {
      {"box.pfc", "", "box.pfc"},
      {"in/box.pfc", "in/", "box.pfc"},
      {"/a/b/box.pfc", "/a/b/", "box.pfc"},
      {"/box.pfc", "/", "box.pfc"},
      {"in/", "in/", ""},
      {"a//b", "a//", "b"},
      {"", "", ""},
#if defined(_WIN32)
      {"in\\box.pfc", "in\\", "box.pfc"},
      {"C:\\a/b\\box.pfc", "C:\\a/b\\", "box.pfc"},
      {"a\\b/c", "a\\b/", "c"},
#else
      // A backslash is a byte of a name like any other.
      {"in\\box.pfc", "", "in\\box.pfc"},
      {"a/b\\c", "a/", "b\\c"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DirectoryPart(c.path), c.directory);
    EXPECT_EQ(BaseName(c.path), c.base);
    EXPECT_EQ(std::string(DirectoryPart(c.path)) + std::string(BaseName(c.path)), c.path);
  }
}

// Names from the store are ISO-8859-1: every byte is one character, and
// the path gives the same bytes back, on every platform.
TEST(Paths, StoreTextBecomesThePathOfItsCharacters) {
  std::string every;
  for (int byte = 1; byte < 256; ++byte) {
    if (byte != '/' && byte != '\\') every.push_back(static_cast<char>(byte));
  }
  const std::filesystem::path path = PathFromStoreText(every);
  EXPECT_EQ(PathText(path), every);
#if defined(_WIN32)
  // Bytes 0x80-0x9F are the characters Windows-1252 gives them, but for
  // the five it leaves unassigned, which stay C1 characters.
  EXPECT_EQ(PathFromStoreText("\x80\x84\x9F\x81\x9D\xE4").native(),
            std::wstring(L"\u20AC\u201E\u0178\u0081\u009D\u00E4"));
#endif
}

TEST(Paths, ArgumentsKeepTheirCharacters) {
  // On Windows the arguments arrive in UTF-8; elsewhere a path is bytes.
  const std::string omega = "\xCE\xA9mega.pfc";
  const std::filesystem::path path = PathFromArgument(omega);
#if defined(_WIN32)
  EXPECT_EQ(path.native(), std::wstring(L"\u03A9mega.pfc"));
  EXPECT_EQ(PathText(path), "?mega.pfc");  // console text is ISO-8859-1
  EXPECT_EQ(PathFromArgument("a\\b.pfc").filename(), std::filesystem::path(L"b.pfc"));
#else
  EXPECT_EQ(path.native(), omega);
  EXPECT_EQ(PathText(path), omega);
  EXPECT_EQ(PathFromArgument("a\\b.pfc").filename(), std::filesystem::path("a\\b.pfc"));
#endif
}

}  // namespace
}  // namespace filcabex
