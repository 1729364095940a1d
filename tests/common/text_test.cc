#include "common/text.h"

#include <gtest/gtest.h>

namespace filcabex {
namespace {

TEST(FindNoCase, FoldsOnlyAsciiLettersAndStopsAtZero) {
  EXPECT_EQ(FindNoCase("abc<html>", "<HTML>"), 3u);
  EXPECT_EQ(FindNoCase("\xE4<BR>", "\xC4"), kNotFound);  // no folding above 0x7F
  // The zero at index 2 ends the search, although the view is 7 bytes long and holds the tag after
  // it.
  EXPECT_EQ(FindNoCase(std::string_view("ab\0<BR>", 7), "<br>"), kNotFound);
  EXPECT_EQ(FindNoCase("abc", ""), kNotFound);
  // Setting bit 0x20 turns '[' (0x5B) into '{' (0x7B), so folding by that bit alone would report a
  // match here.
  EXPECT_EQ(FindNoCase("a[b", "{"), kNotFound);  // '[' is no letter
  // The search begins at index 2, past the match at 1, and the result still counts from the start
  // of the text: 3, not 1.
  EXPECT_EQ(FindNoCase("xAbAB", "ab", 2), 3u);
}

TEST(LowerAsciiText, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(LowerAsciiText("In_030304_142403"), "in_030304_142403");
  EXPECT_EQ(LowerAsciiText("\xC4[Z]@"), "\xC4[z]@");  // no folding above 0x7F, '[' and '@' are no letters
  EXPECT_EQ(LowerAsciiText(std::string_view("A\0B", 3)), std::string("a\0b", 3));  // the whole text
}

TEST(HexInPlace, ExpandsBackwardsInPlace) {
  // Three bytes need six digits and a closing zero, hence 7. Going forwards, the digits of byte 0
  // would overwrite byte 1 before it is read.
  char buffer[7] = {'\x0C', '\x00', '\xF2', 'x', 'x', 'x', 'x'};
  HexInPlace(buffer, 3);
  EXPECT_STREQ(buffer, "0C00F2");
  char empty[1] = {'q'};
  HexInPlace(empty, 0);
  EXPECT_STREQ(empty, "");
  EXPECT_EQ(HexText(std::string_view("\x01\xAB", 2)), "01AB");
}

TEST(Windows1252, AssignsAllButFiveBytesOfTheC1Range) {
  // Spot checks of the table, and the five bytes left out.
  const std::pair<unsigned char, char32_t> characters[] = {
      {0x80, U'\u20AC'}, {0x82, U'\u201A'}, {0x83, U'\u0192'}, {0x84, U'\u201E'}, {0x85, U'\u2026'},
      {0x8A, U'\u0160'}, {0x8C, U'\u0152'}, {0x8E, U'\u017D'}, {0x91, U'\u2018'}, {0x92, U'\u2019'},
      {0x93, U'\u201C'}, {0x94, U'\u201D'}, {0x96, U'\u2013'}, {0x97, U'\u2014'}, {0x98, U'\u02DC'},
      {0x99, U'\u2122'}, {0x9C, U'\u0153'}, {0x9F, U'\u0178'}, {0x81, 0},          {0x8D, 0},
      {0x8F, 0},          {0x90, 0},          {0x9D, 0},          {0x7F, 0x7F},       {0xA0, 0xA0},
      {0xFF, 0xFF},       {'a', 'a'},
  };
  for (const auto& [byte, character] : characters) {
    SCOPED_TRACE(static_cast<int>(byte));
    EXPECT_EQ(Windows1252Character(byte), character);
  }
  int only = 0;
  for (int byte = 0; byte < 256; ++byte) only += IsWindows1252Only(static_cast<unsigned char>(byte)) ? 1 : 0;
  // 0x80 to 0x9F are 32 bytes; less the five unassigned ones, that leaves 27.
  EXPECT_EQ(only, 27);
}

TEST(Windows1252, EachTextGetsTheLabelItNeeds) {
  struct Case {
    std::string_view text;
    std::string_view charset;
    std::string_view partCharset;
  };
  const Case cases[] = {
      {"", "iso-8859-1", "ISO-8859-1"},
      {"M\xFCller \xA0\xFF", "iso-8859-1", "ISO-8859-1"},
      {"5 \x80", "windows-1252", "windows-1252"},
      {"\x96", "windows-1252", "windows-1252"},
      {"\x81\x8D\x8F\x90\x9D", "iso-8859-1", "ISO-8859-1"},
      {"\x9D\x9F", "windows-1252", "windows-1252"},
      // Before, inside and after runs of eight ASCII bytes.
      {"twelve bytes\x80", "windows-1252", "windows-1252"},
      {"1234567\x99 and then plain text", "windows-1252", "windows-1252"},
      {"plain text of more than eight bytes, \xE4 and \xA0 only", "iso-8859-1", "ISO-8859-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CharsetOf(c.text), c.charset);
    EXPECT_EQ(PartCharsetOf(c.text), c.partCharset);
  }
}

// Every byte at every place of a text of eight-byte words and a tail,
// among ASCII and among other high bytes: the label turns on that byte
// alone.
TEST(Windows1252, EveryByteAtEveryPlaceDecidesAlone) {
  for (const char filler : {'a', '\xE9', '\xA0', '\x81'}) {
    // One byte is a tail alone, 8 a single full word, 17 two words and a one-byte tail.
    for (std::size_t length : {1u, 8u, 17u}) {
      for (std::size_t at = 0; at < length; ++at) {
        for (int byte = 0; byte < 256; ++byte) {
          std::string text(length, filler);
          text[at] = static_cast<char>(byte);
          const bool only = IsWindows1252Only(static_cast<unsigned char>(byte));
          ASSERT_EQ(CharsetOf(text), only ? "windows-1252" : "iso-8859-1") << length << " " << at << " " << byte;
        }
      }
    }
  }
}

}  // namespace
}  // namespace filcabex
