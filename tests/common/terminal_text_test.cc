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
      {"C1 range", "\x80\x9B\x9F", "???", "???"},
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
