#include "common/text.h"

#include <gtest/gtest.h>

namespace filcabex {
namespace {

TEST(FindNoCase, FoldsOnlyAsciiLettersAndStopsAtZero) {
  EXPECT_EQ(FindNoCase("abc<html>", "<HTML>"), 3u);
  EXPECT_EQ(FindNoCase("\xE4<BR>", "\xC4"), kNotFound);  // no folding above 0x7F
  EXPECT_EQ(FindNoCase(std::string_view("ab\0<BR>", 7), "<br>"), kNotFound);
  EXPECT_EQ(FindNoCase("abc", ""), kNotFound);
  EXPECT_EQ(FindNoCase("a[b", "{"), kNotFound);  // '[' is no letter
  EXPECT_EQ(FindNoCase("xAbAB", "ab", 2), 3u);
}

TEST(HexInPlace, ExpandsBackwardsInPlace) {
  char buffer[7] = {'\x0C', '\x00', '\xF2', 'x', 'x', 'x', 'x'};
  HexInPlace(buffer, 3);
  EXPECT_STREQ(buffer, "0C00F2");
  char empty[1] = {'q'};
  HexInPlace(empty, 0);
  EXPECT_STREQ(empty, "");
  EXPECT_EQ(HexText(std::string_view("\x01\xAB", 2)), "01AB");
}

TEST(ExtendedParameter, NamesOutsidePlainAsciiArePercentEncoded) {
  struct Case {
    std::string_view name;
    bool extended;
    std::string_view encoded;
  };
  const Case cases[] = {
      {"plan.doc", false, "plan.doc"},
      {"a b (1).doc", false, "a%20b%20%281%29.doc"},
      {"Bericht \xE4.doc", true, "Bericht%20%E4.doc"},
      {"say \"hi\".txt", true, "say%20%22hi%22.txt"},
      {"C:\\x", true, "C%3A%5Cx"},
      {"tab\there", true, "tab%09here"},
      {"\x7F", true, "%7F"},
      {"!#$&+-.^_`|~AZaz09", false, "!#$&+-.^_`|~AZaz09"},
      {"%'*,/;=?@[]{}", false, "%25%27%2A%2C%2F%3B%3D%3F%40%5B%5D%7B%7D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NeedsExtendedParameter(c.name), c.extended);
    std::string out = "x";
    AppendPercentEncoded(c.name, out);
    std::string expected = "x";
    expected += c.encoded;
    EXPECT_EQ(out, expected);
  }
}

}  // namespace
}  // namespace filcabex
