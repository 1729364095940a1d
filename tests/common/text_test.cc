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

}  // namespace
}  // namespace filcabex
