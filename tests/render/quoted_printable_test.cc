#include "render/quoted_printable.h"

#include <gtest/gtest.h>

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
  const std::string a73 = Repeat("a", 73), a74 = Repeat("a", 74), a75 = Repeat("a", 75), a76 = Repeat("a", 76);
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
      // A hard line of 76 characters stays whole; one more and it is cut
      // after 75, whatever the characters are.
      {"76 stay one line", a76, a76 + "\r\n"},
      {"76 before a line end", a76 + "\r\nb", a76 + "\r\nb\r\n"},
      {"77 are cut after 75", a76 + "b", a75 + "=\r\nab\r\n"},
      {"long run", Repeat("a", 200), a75 + "=\r\n" + a75 + "=\r\n" + Repeat("a", 50) + "\r\n"},
      {"cut between words", Repeat("word ", 20),
       Repeat("word ", 15) + "=\r\n" + Repeat("word ", 4) + "word=20\r\n"},
      {"a blank before the cut needs no escape", a74 + " bcd", a74 + " =\r\nbcd\r\n"},
      // An escape is never split: it goes to the next line when it would
      // pass 75.
      {"escape at 74", a73 + "\xE9" "bcd", a73 + "=\r\n=E9bcd\r\n"},
      {"escape fits exactly", Repeat("a", 72) + "\xE9" "bcd", Repeat("a", 72) + "=E9=\r\nbcd\r\n"},
      {"escape ends a line of 76", a73 + "\xE9", a73 + "=E9\r\n"},
      {"escapes count three", Repeat("=", 30), Repeat("=3D", 25) + "=\r\n" + Repeat("=3D", 5) + "\r\n"},
      // The blank that ends a hard line is escaped: counted as three, it
      // may need the line cut.
      {"last blank fits escaped", a73 + " ", a73 + "=20\r\n"},
      {"last blank past 76 escaped", a74 + " ", a74 + " =\r\n\r\n"},
      {"last blank as 76th", a75 + " \nb", a75 + "=\r\n=20\r\nb\r\n"},
      {"last TAB before CR LF", a75 + "\t\r\nb", a75 + "=\r\n=09\r\nb\r\n"},
      {"blank before lone CR", a73 + " \rb", a73 + "=20\r\nb\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    WriteQuotedPrintable(c.text, sink);
    EXPECT_EQ(sink.Joined(), c.expected);
    ExpectOneLinePerWrite(sink);
    const Decoded decoded = DecodeQuotedPrintableLines(sink.Joined());
    EXPECT_TRUE(decoded.Ok()) << decoded.error;
  }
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
    // No line past 76 characters, none cut earlier than it must be.
    const Decoded decoded = DecodeQuotedPrintableLines(sink.Joined());
    EXPECT_TRUE(decoded.Ok()) << decoded.error;
    EXPECT_EQ(decoded.bytes, WithLineBreaks(text));
  }
}

// A blank (or TAB) near and past the longest line, with up to a dozen
// bytes after it (plain, escaped, or a hard line end): the bytes are read
// eight at a time where eight are left, so the lengths around eight matter,
// and escapes in front shift the blank's column against those steps.
TEST(QuotedPrintable, BlanksAroundTheLineEnd) {
  for (std::size_t escapes = 0; escapes < 8; ++escapes) {
  for (std::size_t before = 60; before <= 90; ++before) {
    for (std::size_t after = 0; after <= 12; ++after) {
      for (const std::string_view tail : {"b", "\xE9", "=", " "}) {
        for (const char blank : {' ', '\t'}) {
          for (const bool hardEnd : {false, true}) {
            std::string text(escapes, '\xE9');
            text.append(before - escapes, 'a');
            text.push_back(blank);
            for (std::size_t i = 0; i < after; ++i) text.append(tail);
            if (hardEnd) text.append("\r\nz");
            SCOPED_TRACE(::testing::Message() << escapes << " / " << before << " + " << after << " x '" << tail << "'"
                                              << (hardEnd ? " + CR LF" : ""));
            RecordingSink sink;
            WriteQuotedPrintable(text, sink);
            const Decoded decoded = DecodeQuotedPrintableLines(sink.Joined());
            ASSERT_TRUE(decoded.Ok()) << decoded.error << "\n" << sink.Joined();
            ASSERT_EQ(decoded.bytes, WithLineBreaks(text));
          }
        }
      }
    }
  }
  }
}

}  // namespace
}  // namespace filcabex
