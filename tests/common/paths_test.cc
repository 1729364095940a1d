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

// Names from the store are Windows-1252 text: every byte is one character,
// and the path gives the same bytes back as console text, on every
// platform.
TEST(Paths, StoreTextBecomesThePathOfItsCharacters) {
  std::string every;
  for (int byte = 1; byte < 256; ++byte) {
    if (byte != '/' && byte != '\\') every.push_back(static_cast<char>(byte));
  }
  const std::filesystem::path path = PathFromStoreText(every);
  EXPECT_EQ(PathText(path), every);
  // Bytes 0x80-0x9F are the characters Windows-1252 gives them, but for
  // the five it leaves unassigned, which stay C1 characters; the letters
  // from 0xA0 on are those of ISO-8859-1.
  const std::string bytes = "a\x80\x84\x9F\x81\x9D\xE4\xFF&";
#if defined(_WIN32)
  EXPECT_EQ(PathFromStoreText(bytes).native(), std::wstring(L"a\u20AC\u201E\u0178\u0081\u009D\u00E4\u00FF&"));
#else
  // In UTF-8, the encoding of names on this system, so that a file manager,
  // a shell and a mail program find the name a UTF-8 terminal shows.
  EXPECT_EQ(PathFromStoreText(bytes).native(),
            "a\xE2\x82\xAC\xE2\x80\x9E\xC5\xB8\xC2\x81\xC2\x9D\xC3\xA4\xC3\xBF&");
  EXPECT_EQ(PathFromStoreText("plain ASCII").native(), "plain ASCII");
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
  EXPECT_EQ(PathFromArgument("a\\b.pfc").filename(), std::filesystem::path("a\\b.pfc"));
#endif
}

#if !defined(_WIN32)
// A path is shown in the console's character set where every character
// has a byte there; any other path is shown as the bytes it is, so that
// nothing of it is lost.
TEST(Paths, PathTextInTheConsoleCharacterSet) {
  struct Case {
    const char* name;
    std::string path;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"ASCII", "out/mail_Anna", "out/mail_Anna"},
      {"letters of ISO-8859-1", "out/mail_Postf\xC3\xA4" "cher", "out/mail_Postf\xE4" "cher"},
      {"Windows-1252 characters", "\xE2\x82\xAC \xE2\x80\x9E\xE2\x80\x9C", "\x80 \x84\x93"},
      {"C1 control character", "\xC2\x81", "\x81"},
      {"a character without a byte", "\xCE\xA9mega/Postf\xC3\xA4" "cher", "\xCE\xA9mega/Postf\xC3\xA4" "cher"},
      {"bytes that are not UTF-8", "Postf\xE4" "cher", "Postf\xE4" "cher"},
      {"overlong form", "\xC0\xAF", "\xC0\xAF"},
      {"surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"cut sequence", "a\xC3", "a\xC3"},
      {"four-byte character", "\xF0\x9F\x93\xA7", "\xF0\x9F\x93\xA7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PathText(std::filesystem::path(c.path)), c.text);
  }
}
#endif

}  // namespace
}  // namespace filcabex
