#include "render/quoted_printable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_io.h"
#include "support/transfer_decoding.h"
#include "support/recording_sink.h"

namespace filcabex {
namespace {

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Every write must be exactly one line: its only CR LF at its end, and no
// other CR or LF inside.
void ExpectOneLinePerWrite(const RecordingSink& sink) {
  for (const std::string& w : sink.writes) {
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(w.substr(w.size() - 2), "\r\n");
    EXPECT_EQ(w.find_first_of("\r\n"), w.size() - 2) << w;
  }
}

struct Case {
  const char* name;
  std::string text;
  std::string expected;
};

TEST(QuotedPrintable, WritesLinesByteExact) {
  const std::string a76 = Repeat("a", 76), a77 = Repeat("a", 77), a80 = Repeat("a", 80);
  const std::vector<Case> cases = {
      {"equals sign, trailing break", "a=b\r\n", "a=3Db\r\n\r\n"},
      {"blank before LF", "x \n", "x=20\r\n\r\n"},
      {"only the last blank is escaped", "a  \n", "a =20\r\n\r\n"},
      {"empty text", "", "\r\n"},
      {"8-bit byte", "\xE9", "=E9\r\n"},
      {"blank at the end", "abc ", "abc=20\r\n"},
      {"TAB at the end", "a\t", "a=09\r\n"},
      {"TAB before CR LF", "a\tb\t\r\nc", "a\tb=09\r\nc\r\n"},
      {"controls and DEL", "\x1F\x1E\x7F~", "=1F=1E=7F~\r\n"},
      {"lone CR", "a\rb", "a\r\nb\r\n"},
      {"CR LF twice", "\r\n\r\n", "\r\n\r\n\r\n"},
      {"LF CR is two line ends", "a\n\rb", "a\r\n\r\nb\r\n"},
      {"zero ends the text", std::string("ab\0cd", 5), "ab\r\n"},
      {"forced break", Repeat("a", 250), Repeat("a", 202) + "=\r\n" + Repeat("a", 48) + "\r\n"},
      {"76 before a blank stays", a76 + " b", a76 + " b\r\n"},
      {"77 before a blank breaks", a77 + " b", a77 + " =\r\nb\r\n"},
      {"77 before a TAB breaks", a77 + "\tb", a77 + "\t=\r\nb\r\n"},
      {"break blank before CR LF", a80 + " \r\nb", a80 + "=20\r\nb\r\n"},
      {"break blank before lone CR", a80 + " \rb", a80 + "=20\r\nb\r\n"},
      {"break blank before LF", a80 + " \nb", a80 + " =\r\n\r\nb\r\n"},
      {"break blank at the end", a80 + " ", a80 + " =\r\n\r\n"},
      {"escapes count three", Repeat("=", 70), Repeat("=3D", 68) + "=\r\n=3D=3D\r\n"},
      {"longest line", Repeat("a", 200) + "==", Repeat("a", 200) + "=3D=3D=\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    WriteQuotedPrintable(c.text, sink);
    EXPECT_EQ(sink.Joined(), c.expected);
    ExpectOneLinePerWrite(sink);
  }
}

constexpr std::string_view kUpperHex = "0123456789ABCDEF";

// Undoes the encoding: soft breaks vanish, escapes become their bytes and
// each hard line end becomes "\n"; the CR LF that closes the last line
// stands for the end of the text and is dropped.
std::string Decode(std::string_view encoded) {
  std::string text;
  std::size_t at = 0;
  while (at < encoded.size()) {
    const std::size_t lineEnd = encoded.find("\r\n", at);
    if (lineEnd == std::string_view::npos) {
      ADD_FAILURE() << "output does not end with CR LF";
      return text;
    }
    std::string_view line = encoded.substr(at, lineEnd - at);
    at = lineEnd + 2;
    const bool soft = !line.empty() && line.back() == '=';
    if (soft) line.remove_suffix(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '=') {
        text.push_back(line[i]);
        continue;
      }
      if (i + 2 >= line.size()) {
        ADD_FAILURE() << "cut escape in " << line;
        return text;
      }
      const std::size_t high = kUpperHex.find(line[i + 1]), low = kUpperHex.find(line[i + 2]);
      if (high == std::string_view::npos || low == std::string_view::npos) {
        ADD_FAILURE() << "bad escape in " << line;
        return text;
      }
      text.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    }
    if (!soft) text.push_back('\n');
  }
  if (!text.empty()) text.pop_back();
  return text;
}


std::vector<std::string> VariedTexts() {
  std::mt19937 random(20240611);
  std::vector<std::string> texts;
  // Any byte at all.
  for (int n = 0; n < 20; ++n) {
    std::string t(random() % 3000, ' ');
    for (char& c : t) c = static_cast<char>(1 + random() % 255);
    texts.push_back(t);
  }
  // Words of every length, with blanks, TABs, escapes and line marks
  // sprinkled in, so that breaks land on every kind of byte.
  const std::string_view alphabet = "abcdefgh=\xE9\xFC<>\"";
  const std::string_view gaps[] = {" ", "\t", "  ", " \r\n", "\r\n", "\n", "\r", " \n", "\t\r"};
  for (int n = 0; n < 40; ++n) {
    std::string t;
    while (t.size() < 4000) {
      const std::size_t word = random() % (n < 20 ? 30 : 260);
      for (std::size_t i = 0; i < word; ++i) t.push_back(alphabet[random() % alphabet.size()]);
      t += gaps[random() % std::size(gaps)];
    }
    texts.push_back(t);
  }
  // Typical HTML: long lines of markup.
  std::string html;
  for (int i = 0; i < 200; ++i) {
    html += "<p style=\"margin:0\"><font face=\"Arial\" size=\"2\">Gr\xFC\xDF" "e an alle, "
            "wir sehen uns am Montag um 10 Uhr im B\xFCro.</font></p>";
    if (i % 7 == 0) html += "\r\n";
  }
  texts.push_back(html);
  return texts;
}

TEST(QuotedPrintable, DecodesBackAndKeepsTheLineRule) {
  for (const std::string& text : VariedTexts()) {
    RecordingSink sink;
    WriteQuotedPrintable(text, sink);
    ExpectOneLinePerWrite(sink);
    EXPECT_EQ(Decode(sink.Joined()), WithLineBreaks(text));
    for (const std::string& w : sink.writes) {
      const std::string_view line = std::string_view(w).substr(0, w.size() - 2);
      ASSERT_LE(w.size(), 209u);
      for (const char c : line) {
        const unsigned char u = static_cast<unsigned char>(c);
        ASSERT_TRUE(u == '\t' || (u >= 32 && u <= 126)) << "raw byte " << int{u};
      }
      if (line.empty()) continue;
      EXPECT_NE(line.back(), ' ');
      EXPECT_NE(line.back(), '\t');
      // A soft break is made only past 76 characters: at a blank or TAB
      // (at least 77 characters, the blank and "=") or by force.
      if (line.back() == '=') {
        EXPECT_GE(line.size(), 79u) << line;
      }
    }
  }
}

TEST(QuotedPrintable, LongestLineIs209Bytes) {
  // 200 characters, one more escape placed, then a forced break on an escape:
  // the longest line the rule can make, whatever precedes it.
  for (const std::string& lead : {std::string(200, 'a'), Repeat("=", 66) + "aa", "aa" + Repeat("\xFF", 66)}) {
    SCOPED_TRACE(lead.size());
    RecordingSink sink;
    WriteQuotedPrintable(lead + "\x80\x80", sink);
    ASSERT_FALSE(sink.writes.empty());
    EXPECT_EQ(sink.writes[0].size(), 209u);
  }
  std::size_t longest = 0;
  for (const std::string& text : VariedTexts()) {
    RecordingSink sink;
    WriteQuotedPrintable(text, sink);
    for (const std::string& w : sink.writes) longest = std::max(longest, w.size());
  }
  EXPECT_LE(longest, 209u);
}

}  // namespace
}  // namespace filcabex
