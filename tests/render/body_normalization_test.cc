#include "render/body_normalization.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/console_messages.h"

namespace filcabex {
namespace {

TEST(BodyNormalizationPlain, Turns7FIntoCrLfAndLeavesOtherMarks) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a\x7F" "b\n", "a\r\nb\n"},
      {"\x7F\x7F", "\r\n\r\n"},
      {"x\ry\r\n\xFC", "x\ry\r\n\xFC"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(NormalizedPlainText(c.input), c.expected);
  }
}

TEST(BodyNormalizationConverters, LineMarksAndPreTags) {
  struct Case {
    std::string span;
    std::string keepBreaks;
    std::string insertBr;
  };
  const std::vector<Case> cases = {
      {"a\r\nb", "a\r\nb", "a<br>\r\nb"},
      {"a\rb", "ab", "a\r\nb"},
      {"a\nb", "a\r\nb", "a\r\nb"},
      {"a\x7F" "b", "a\r\nb", "a<br>\r\nb"},
      {"\n\r", "\r\n", "\r\n\r\n"},  // LF, then a CR with no LF after it
      {"\r", "", "\r\n"},            // a CR at the span's end stands alone
      {"<PRE>x</pre><Pre>", "x", "x"},
      {"<PRE >x</PRE x><PRE", "<PRE >x</PRE x><PRE", "<PRE >x</PRE x><PRE"},
      {"\xFC<b>\t\x80", "\xFC<b>\t\x80", "\xFC<b>\t\x80"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.span);
    std::string keep = "X";
    ConvertSpanKeepBreaks(c.span, keep);
    EXPECT_EQ(keep, "X" + c.keepBreaks);
    std::string insert = "Y";
    ConvertSpanInsertBr(c.span, insert);
    EXPECT_EQ(insert, "Y" + c.insertBr);
  }
}

TEST(BodyNormalizationConverters, NeverLookPastTheSpan) {
  const std::string text = "a\r\nb<PRE>";
  std::string out;
  ConvertSpanInsertBr(std::string_view(text).substr(0, 2), out);  // "a\r"
  EXPECT_EQ(out, "a\r\n");
  out.clear();
  ConvertSpanKeepBreaks(std::string_view(text).substr(4, 4), out);  // "<PRE"
  EXPECT_EQ(out, "<PRE");
}

TEST(BodyNormalizationHtml, RewritesSpans) {
  struct Case {
    std::string input;
    std::string expected;
    bool overflow;
  };
  const std::vector<Case> cases = {
      {"<HTML>a\r\nb\nc\rd\x7F" "e<PRE>f</pre>g</HTML>",
       "<HTML>a<br>\r\nb\r\nc\r\nd<br>\r\nefg</HTML>", false},
      {"<HTML>a<BR>\r\nb\nc\rd\x7F" "e<PRE>f</pre>g</HTML>",
       "<HTML>a<BR>\r\nb\r\ncd\r\nefg</HTML>", false},
      {"x\r\ny<HTML>a\r\nb</HTML>\r\nz<br>\n",
       "x<br>\r\ny<HTML>a<br>\r\nb</HTML>\r\nz<br>\r\n", false},
      {"<HTML>a\r\nb</HTML><BR>c", "<HTML>a<br>\r\nb</HTML><BR>c", false},
      {"<HTML>a\r\n<!DOCTYPE HTML>b\r\n<PRE>c</HTML>",
       "<HTML>a<br>\r\n<!DOCTYPE HTML>b\r\n<PRE>c</HTML>", true},
      {"<HTML>a\r\n<!DOCTYPE HTML>b\r\n<HTML>c\r\n",
       "<HTML>a<br>\r\n<!DOCTYPE HTML>b\r\n<HTML>c\r\n", false},
      {"<html>\r\n<!doctype html>\r\n</html>", "<html><br>\r\n<!doctype html>\r\n</html>", false},
      {"<PRE>", "", false},
      {"<pre>\x7F</PRE >", "<br>\r\n</PRE >", false},
      // A CR LF pair cut by a span boundary is a lone CR and a lone LF.
      {"a\r<HTML>\nb</HTML>", "a\r\n<HTML>\r\nb</HTML>", false},
      // A <BR> before the first <HTML> marks only the span it stands in.
      {"a\r\n<br><HTML>b\r\n</HTML>", "a\r\n<br><HTML>b<br>\r\n</HTML>", false},
      // A second </HTML> opens a span of its own.
      {"<HTML>x</HTML></HTML>\r\n", "<HTML>x</HTML></HTML><br>\r\n", false},
      // Starting with the doctype marker, everything stays as it is.
      {"<!DOCTYPE HTML>\r\n<HTML>\x7F</HTML>", "<!DOCTYPE HTML>\r\n<HTML>\x7F</HTML>", false},
      // The untouched part holds more PRE tags than line marks outweigh.
      {"<HTML>a</HTML><!DOCTYPE HTML><PRE><PRE>\r\n",
       "<HTML>a</HTML><!DOCTYPE HTML><PRE><PRE>\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    StringSink console;
    EXPECT_EQ(NormalizedHtmlText(c.input, console), c.expected);
    EXPECT_EQ(console.Text(), c.overflow ? kBufferOverflow : "");
  }
}

TEST(BodyNormalizationHtml, TextWithoutLineMarksOrPreTagsStaysAsItIs) {
  for (const std::string& input :
       std::vector<std::string>{"abc<HTML>def", "<PRE WIDTH=80>x</PRE >", ""}) {
    SCOPED_TRACE(input);
    StringSink console;
    EXPECT_EQ(NormalizedHtmlText(input, console), input);
    EXPECT_EQ(console.Text(), "");
  }
}

std::string Normalize(std::string_view text) {
  StringSink console;
  return NormalizedHtmlText(text, console);
}

// Markers that are rare or missing must not be searched for over the rest
// of the text at every span: with this many spans that would take hours.
TEST(BodyNormalizationHtml, ManySpansWithRareMarkers) {
  constexpr int kSpans = 100000;
  std::string manySpans;
  std::string expected;
  for (int i = 0; i < kSpans; ++i) {
    manySpans += "<HTML>a\r\n</HTML>";
    expected += "<HTML>a<br>\r\n</HTML>";
  }
  EXPECT_EQ(Normalize(manySpans), expected);

  // A single <BR> at the very end lies in the last span only.
  EXPECT_EQ(Normalize(manySpans + "x\n<BR>"), expected + "x\r\n<BR>");

  // One doctype marker far behind every span.
  EXPECT_EQ(Normalize(manySpans + "<!DOCTYPE HTML>\n"), expected + "<!DOCTYPE HTML>\n");
}

}  // namespace
}  // namespace filcabex
