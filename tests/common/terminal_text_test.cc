#include "common/terminal_text.h"

#include <gtest/gtest.h>

namespace filcabex {
namespace {

TEST(TerminalText, ControlBytesBecomeQuestionMarksAndLettersFollowTheLocale) {
  struct Case {
    const char* name;
    std::string_view bytes;
    std::string_view latin1Terminal;
    std::string_view utf8Terminal;
  };
  const Case cases[] = {
      {"printable, LF and TAB stay", "a ~\n\tz", "a ~\n\tz", "a ~\n\tz"},
      {"escape sequence", "\x1B[2J\x1B]0;x\x07", "?[2J?]0;x?", "?[2J?]0;x?"},
      {"CR, NUL and DEL", std::string_view("\r\0\x7F", 3), "???", "???"},
      // Windows-1252 characters where UTF-8 can show them; the bytes it
      // leaves unassigned are control characters still.
      {"Windows-1252 characters", "5 \x80, \x84" "a\x93 \x96 \x85\x99 \x83\x9F",
       "5 ?, ?a? ? ?? ??",
       "5 \xE2\x82\xAC, \xE2\x80\x9E" "a\xE2\x80\x9C \xE2\x80\x93 \xE2\x80\xA6\xE2\x84\xA2 \xC6\x92\xC5\xB8"},
      {"unassigned C1 bytes", "\x81\x8D\x8F\x90\x9D", "?????", "?????"},
      {"ISO-8859-1 letters", "J\xF6rg \xA0\xFF", "J\xF6rg \xA0\xFF", "J\xC3\xB6rg \xC2\xA0\xC3\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Appended, not assigned: what the string held stays.
    std::string latin1 = ">";
    AppendForTerminal(c.bytes, false, latin1);
    EXPECT_EQ(latin1.substr(0, 1), ">");
    EXPECT_EQ(latin1.substr(1), c.latin1Terminal);
    std::string utf8;
    AppendForTerminal(c.bytes, true, utf8);
    EXPECT_EQ(utf8, c.utf8Terminal);
  }
}

}  // namespace
}  // namespace filcabex
