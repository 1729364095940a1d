/*
 * Pins byte for byte what mail records and message texts become as mbox entries, LF texts and
 * maildir file names. Records are built by passing a raw From text through the address normaliser
 * and are then asked for a sender or a From_ line. The two sinks share one helper that cuts the
 * input into pieces, writes them, closes the sink and hands back the output, so each row of the
 * sink tables is checked under many cuts. Further tests write two messages through one sink, read
 * random messages back and count the writes that reach the target. The time zone is state shared
 * between tests, so those that print dates set it first.
 */
#include "mime/mailbox_formats.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/byte_io.h"
#include "decode/address_list.h"
#include "support/mbox_reading.h"
#include "support/recording_sink.h"
#include "support/time_zone.h"

namespace filcabex {
namespace {

// The sender goes through NormalizeAddressList instead of being assigned directly, so the tests
// see the list in the form that step leaves it. A date of 0 counts as no send time.
MailRecord Mail(std::string_view rawFrom, std::int32_t date = 0) {
  MailRecord record;
  NormalizeAddressList(record.from, rawFrom);
  record.date = date;
  return record;
}

TEST(MboxSender, TakesTheAddressOfTheFirstEntry) {
  struct Case {
    const char* name;
    std::string_view rawFrom;
    std::string_view sender;
  };
  const std::vector<Case> cases = {
      {"name and address", "Hans Muster <hans@example.org>", "hans@example.org"},
      {"address alone", "hans@example.org", "hans@example.org"},
      {"address alone in brackets", "<hans@example.org>", "hans@example.org"},
      {"first of several", "anna@example.org, Hans <hans@example.org>", "anna@example.org"},
      {"first of several, on lines", "Anna <anna@example.org>\r\nhans@example.org", "anna@example.org"},
      {"blanks around the entry", "  hans@example.org  ", "hans@example.org"},
      {"blanks inside the brackets", "Hans < hans@example.org >", "hans@example.org"},
      {"quoted name with a comma", "\"Muster, Hans\" <hans@example.org>", "hans@example.org"},
      {"bracket in the quoted name", "\"a <b@c>\" <hans@example.org>", "hans@example.org"},
      {"bracket in a comment", "Hans (home <b@c>) <hans@example.org>", "hans@example.org"},
      {"unclosed parenthesis in the name", "m.meyer@example.org (Meyer, Smith <f.smith@example.com>",
       "f.smith@example.com"},
      {"parentheses inside parentheses", "Hans ((home) office <hans@example.org>", "hans@example.org"},
      {"closing parenthesis alone", "Hans ) x <hans@example.org>", "hans@example.org"},
      {"comment after the address", "Hans <hans@example.org> (home)", "hans@example.org"},
      {"8-bit letters kept", "J\xF6rg <j\xF6rg@example.org>", "j\xF6rg@example.org"},
      {"bracketed text without @", "Postmaster <postmaster>", "postmaster"},
      {"first entry empty", ", hans@example.org", "hans@example.org"},
      {"blank inside the address", "<hans muster@example.org>", "hans_muster@example.org"},
      {"TAB and control bytes inside", "<a\x01" "b\x7F" "c@example.org>", "a_b_c@example.org"},
      {"control byte in the word", "a\x02" "b@example.org", "a_b@example.org"},
      {"no @", "Hans Muster", "MAILER-DAEMON"},
      {"one word without @", "hans", "MAILER-DAEMON"},
      {"address with a comment", "hans@example.org (Hans)", "MAILER-DAEMON"},
      {"bracket never closed", "Hans <hans@example.org", "MAILER-DAEMON"},
      {"empty brackets", "<>", "MAILER-DAEMON"},
      {"blank brackets", "Hans < >", "MAILER-DAEMON"},
      {"the first entry decides", "Hans Muster, anna@example.org", "MAILER-DAEMON"},
      {"only separators", ", ,", "MAILER-DAEMON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MboxSender(Mail(c.rawFrom)), c.sender);
  }
  // A record whose sender was never filled takes the same fallback as a text that holds no
  // address.
  EXPECT_EQ(MboxSender(MailRecord()), "MAILER-DAEMON") << "no sender";
}

TEST(MboxFromLine, SendTimeInUtcAsctimeForm) {
  // Local time must not show: the zone is an hour (in summer two) off UTC.
  SetTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    const char* name;
    std::int32_t date;
    std::string_view line;
  };
  // In the zone set above 1046784243 is 14:24:03, so the expected 13:24:03 shows the conversion to
  // UTC. The day takes two places, which keeps the date text at 24 characters. Negative dates are
  // written like 0, as the first second of 1970.
  const std::vector<Case> cases = {
      {"day below 10 padded by a blank", 1046784243, "From h@x Tue Mar  4 13:24:03 2003\n"},
      {"two-digit day", 1234567890, "From h@x Fri Feb 13 23:31:30 2009\n"},
      {"summer", 1246456800, "From h@x Wed Jul  1 14:00:00 2009\n"},
      {"leap day 1972", 68169600, "From h@x Tue Feb 29 00:00:00 1972\n"},
      {"leap day 2000", 951782400, "From h@x Tue Feb 29 00:00:00 2000\n"},
      {"last second of a year", 946684799, "From h@x Fri Dec 31 23:59:59 1999\n"},
      {"last second of 2020-02-29", 1583020799, "From h@x Sat Feb 29 23:59:59 2020\n"},
      {"latest send time", 2147483647, "From h@x Tue Jan 19 03:14:07 2038\n"},
      {"first second", 1, "From h@x Thu Jan  1 00:00:01 1970\n"},
      {"no send time", 0, "From h@x Thu Jan  1 00:00:00 1970\n"},
      {"before 1970: as none", -1, "From h@x Thu Jan  1 00:00:00 1970\n"},
      {"earliest: as none", INT32_MIN, "From h@x Thu Jan  1 00:00:00 1970\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MboxFromLine(Mail("h@x", c.date)), c.line);
  }
  // The fallback replaces the address alone; the send time is still written.
  EXPECT_EQ(MboxFromLine(Mail("Hans Muster", 1046784243)), "From MAILER-DAEMON Tue Mar  4 13:24:03 2003\n");
  // Puts the zone back, since it would otherwise stay set for tests that run later in the same
  // process.
  SetTimeZone("UTC0");
}

// The bytes `input` becomes when written through a `Sink` in the pieces
// that `cuts` (positions, ascending) make, and the sink closed.
template <typename Sink, bool withStatus = false>
std::string WrittenInPieces(std::string_view input, const std::vector<std::size_t>& cuts) {
  StringSink out;
  Sink sink(out);
  // The branch is compiled for MboxMessageSink alone, so the other sink needs neither StartMessage
  // nor BytesWritten. An empty status view asks for no status line.
  if constexpr (std::is_same_v<Sink, MboxMessageSink>) {
    // The message alone, without its From_ line.
    sink.StartMessage("", withStatus ? kMboxStatusLine : std::string_view());
  }
  std::size_t from = 0;
  // Each piece runs from the previous cut to this one. Equal cuts make an empty write: "a\r\nb"
  // cut at 1 and 1 goes out as "a", "" and "\r\nb". Descending cuts would make cut - from wrap
  // around.
  for (std::size_t cut : cuts) {
    sink.Write(input.substr(from, cut - from));
    from = cut;
  }
  sink.Write(input.substr(from));
  // The sink must be closed before its count and the text are compared: closing writes what is
  // still held, such as a final CR, and the empty line that ends an mbox message.
  EXPECT_TRUE(sink.Close().Ok());
  if constexpr (std::is_same_v<Sink, MboxMessageSink>) {
    EXPECT_EQ(sink.BytesWritten(), out.Text().size());
  }
  return out.Take();
}

// A function pointer has fixed parameter types, so the callers can pass {} or {a, b} for the cuts.
constexpr auto Mboxed = WrittenInPieces<MboxMessageSink>;
constexpr auto MboxedWithStatus = WrittenInPieces<MboxMessageSink, true>;

// Every way of cutting `input` once or twice, and into single bytes: the
// output must not depend on where the writes end.
template <typename Written>
void ExpectSameInEveryCut(std::string_view input, std::string_view expected, Written written) {
  // The uncut write comes first, so a wrong conversion rule fails here and the loops fail for
  // state lost between writes. ASSERT leaves this helper alone; the caller goes on to its next
  // row.
  ASSERT_EQ(written(input, {}), expected) << "in one write";
  // Both positions reach input.size() and may be equal, so empty writes at the front, middle and
  // end are covered. An input of n bytes takes (n + 1)(n + 2) / 2 runs: 10 for three bytes, 21945
  // for the longest row here with 208. Long rows are therefore costly.
  for (std::size_t a = 0; a <= input.size(); ++a) {
    for (std::size_t b = a; b <= input.size(); ++b) {
      ASSERT_EQ(written(input, {a, b}), expected) << "cut at " << a << " and " << b;
    }
  }
  std::vector<std::size_t> everyByte;
  // Starts at 1, since a cut at 0 would add just an empty write. Inputs of at most one byte get no
  // cuts.
  for (std::size_t i = 1; i < input.size(); ++i) everyByte.push_back(i);
  ASSERT_EQ(written(input, everyByte), expected) << "byte by byte";
}

// The texts own their bytes because a row may build them by concatenation; a string_view of such a
// temporary would dangle.
struct SinkCase {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(MboxMessageSink, WritesLfLinesQuotesFromLinesAndEndsWithAnEmptyLine) {
  const std::string manyMarks(200, '>');
  // A line of any number of '>' followed by "From " gets one more '>', which lets a reader take
  // exactly one off again. A CR is dropped only directly before an LF. A message that does not end
  // in LF gets one, and then comes the empty line, so "a" becomes "a\n\n" but an empty message
  // just "\n".
  const std::vector<SinkCase> cases = {
      {"lines", "a\r\nb\r\n", "a\nb\n\n"},
      {"From line at the very start", "From x\r\nb\r\n", ">From x\nb\n\n"},
      {"From line after other lines", "a\r\nFrom x\r\nb\r\n", "a\n>From x\nb\n\n"},
      {"quoted From lines get one more", ">From a\r\n>>From b\r\n", ">>From a\n>>>From b\n\n"},
      {"long run of marks", manyMarks + "From x\r\n", ">" + manyMarks + "From x\n\n"},
      {"From line after an empty line", "a\r\n\r\nFrom x\r\n", "a\n\n>From x\n\n"},
      {"From line ending the message", "a\r\nFrom ", "a\n>From \n\n"},
      {"From line after a lone LF", "a\nFrom x\n", "a\n>From x\n\n"},
      {"From without blank", "From\r\nFromage\r\nFrom:x\r\n", "From\nFromage\nFrom:x\n\n"},
      {"header line", "From: a@b\r\n", "From: a@b\n\n"},
      {"not at the line start", " From x\r\nx From y\r\n", " From x\nx From y\n\n"},
      {"other case", "from x\r\nFROM x\r\n", "from x\nFROM x\n\n"},
      {"marks alone", ">\r\n>>\r\n>F\r\n>Fro\r\n", ">\n>>\n>F\n>Fro\n\n"},
      {"marks after From", "From> x\r\nFr>om x\r\n", "From> x\nFr>om x\n\n"},
      {"beginning of a From line at the end", "a\r\n>Fro", "a\n>Fro\n\n"},
      {"lone CR is no line end", "a\rFrom x\r\n", "a\rFrom x\n\n"},
      {"CRs before CR LF", "a\r\r\r\n", "a\r\r\n\n"},
      {"CR ending the message", "a\r", "a\r\n\n"},
      {"CR LF at the start", "\r\nFrom x\r\n", "\n>From x\n\n"},
      {"empty lines only", "\r\n\r\n", "\n\n\n"},
      {"no line end at the end", "a\r\nb", "a\nb\n\n"},
      {"empty message", "", "\n"},
  };
  for (const SinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSameInEveryCut(c.input, c.expected, Mboxed);
  }
}

TEST(MboxMessageSink, AddsTheStatusAsTheLastLineOfTheHeader) {
  // The status goes in front of the first empty line, or at the end if the header never reaches
  // one. "Subject: a" first has its line ended, then gets the status, then the empty line that
  // closes the message. Later empty lines belong to the text and get no status.
  const std::vector<SinkCase> cases = {
      {"header and text", "Subject: a\r\n\r\nb\r\n", "Subject: a\nStatus: RO\n\nb\n\n"},
      {"header alone, ended", "Subject: a\r\n\r\n", "Subject: a\nStatus: RO\n\n\n"},
      {"header without its empty line", "Subject: a\r\n", "Subject: a\nStatus: RO\n\n"},
      {"header without a line end", "Subject: a", "Subject: a\nStatus: RO\n\n"},
      {"folded header line", "Subject: a\r\n\tb\r\n\r\nx", "Subject: a\n\tb\nStatus: RO\n\nx\n\n"},
      {"only the first empty line", "A: 1\r\n\r\nB: 2\r\n\r\nc\r\n", "A: 1\nStatus: RO\n\nB: 2\n\nc\n\n"},
      {"From lines around it", "From: x\r\n\r\nFrom y\r\n", "From: x\nStatus: RO\n\n>From y\n\n"},
      {"a quoted line in the header", "From x\r\n\r\n", ">From x\nStatus: RO\n\n\n"},
      {"empty line of a lone LF", "A: 1\n\nx", "A: 1\nStatus: RO\n\nx\n\n"},
      {"empty header", "\r\nx\r\n", "Status: RO\n\nx\n\n"},
      {"empty message", "", "Status: RO\n\n"},
  };
  for (const SinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSameInEveryCut(c.input, c.expected, MboxedWithStatus);
  }
}

// Random messages of the bytes that matter ('>', "From ", CR, LF, letters)
// in random pieces: a reader gets back every message exactly, its line ends
// as LF.
TEST(MboxMessageSink, ReadersGetBackTheMessageFromAnyPieces) {
  // The fixed seed repeats the same messages in each run. The remainder is used instead of a
  // standard distribution, whose results may differ between libraries.
  std::mt19937 random(16);
  const std::vector<std::string> pieces = {">", "From ", "From", "\r\n", "\r", "\n", "F", "x", "rom "};
  for (int round = 0; round < 2000; ++round) {
    std::string message;
    const int count = static_cast<int>(random() % 30);
    for (int i = 0; i < count; ++i) message += pieces[random() % pieces.size()];
    // The message must end in a line end. The sink would add a missing one, and the text read back
    // would then be one LF longer than the original.
    message += "\r\n";
    std::vector<std::size_t> cuts;
    // The first cut is at 0, so each round opens with an empty write; the following pieces are 1
    // to 6 bytes long.
    for (std::size_t at = 0; at < message.size(); at += 1 + random() % 6) cuts.push_back(at);
    const std::string lf = LfLineEnds(message);
    const std::string mboxed = Mboxed(message, cuts);
    ASSERT_EQ(UnquoteMboxrdMessage(mboxed), lf) << "message: " << message;
    ASSERT_EQ(Mboxed(message, {}), mboxed);
  }
}

TEST(MboxMessageSink, WritesAFileOfMessages) {
  SetTimeZone("UTC0");
  StringSink file;
  MboxMessageSink sink(file);
  sink.StartMessage(MboxFromLine(Mail("Anna <anna@example.org>", 1046784243)), kMboxStatusLine);
  // Stops inside a line, after a CR that could still turn out to be half of a CR LF. Starting the
  // next message has to settle that CR and end the line.
  sink.Write("Subject: a\r\n\r\nFrom here\r");
  // Then the held CR, the LF that ends its line and the empty line.
  const std::uint64_t secondStart = sink.BytesWritten() + 3;
  sink.StartMessage(MboxFromLine(Mail("", 0)), kMboxStatusLine);  // ends the first message
  sink.Write("Subject: b\r\n\r\n>From there\r\n");
  EXPECT_TRUE(sink.Close().Ok());  // ends the second
  const std::string second =
      "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\nSubject: b\nStatus: RO\n\n>>From there\n\n";
  EXPECT_EQ(file.Text(),
            "From anna@example.org Tue Mar  4 13:24:03 2003\nSubject: a\nStatus: RO\n\n>From here\r\n\n" + second);
  // The count taken before the second message, plus the three bytes still due, is the offset where
  // its From_ line begins.
  EXPECT_EQ(file.Text().substr(secondStart), second);
  // The count runs on over both messages and includes their From_ lines.
  EXPECT_EQ(sink.BytesWritten(), file.Text().size());
}

// The bytes go on in runs: a message of lines makes one write per line,
// not per byte.
TEST(MboxMessageSink, WritesInRuns) {
  std::string message;
  for (int i = 0; i < 1000; ++i) message += "Line " + std::to_string(i) + " of the text, From here on\r\n";
  RecordingSink out;
  MboxMessageSink sink(out);
  // "From " stands inside each line here, so it must neither be quoted nor split the run.
  sink.Write(message);
  // One write for each of the 1000 lines and one to spare; the text itself has more than 35000
  // bytes.
  EXPECT_LE(out.writes.size(), 1001u);
}

TEST(LfLineEndsSink, WritesCrLfAsLfAndNothingElse) {
  // Unlike the mbox form, this one quotes nothing and adds neither a line end nor a closing empty
  // line. Of several CRs before an LF only the last goes: "a\r\r\r\n" becomes "a\r\r\n".
  const std::vector<SinkCase> cases = {
      {"lines", "a\r\nb\r\n", "a\nb\n"},
      {"From lines stay", "From x\r\n>From y\r\n", "From x\n>From y\n"},
      {"lone LF and CR stay", "a\nb\rc", "a\nb\rc"},
      {"CRs before CR LF", "a\r\r\r\n", "a\r\r\n"},
      {"CR at the end", "a\r", "a\r"},
      {"no line end at the end", "a\r\nb", "a\nb"},
      {"CR LF only", "\r\n", "\n"},
      {"empty", "", ""},
  };
  for (const SinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSameInEveryCut(c.input, c.expected, WrittenInPieces<LfLineEndsSink>);
  }
}

TEST(LfLineEndsSink, CloseWritesTheHeldCrAndClosesTheTarget) {
  RecordingSink out;
  LfLineEndsSink sink(out);
  sink.Write("a\r");
  // The CR is held back, because an LF in the next write would make it part of a line end.
  EXPECT_EQ(out.Joined(), "a");
  EXPECT_TRUE(sink.Close().Ok());
  EXPECT_EQ(out.Joined(), "a\r");
}

TEST(MaildirFileName, SecondsNameAndSeenFlag) {
  struct Case {
    const char* name;
    std::int64_t seconds;
    std::string_view emlName;
    bool windows;
    std::string_view fileName;
  };
  // The name is the seconds, the mail's file name without ".eml", and the flags, joined by dots.
  // Negative seconds are written as 0. Windows does not allow ':' in file names, so '!' takes its
  // place before "2,S".
  const std::vector<Case> cases = {
      {"received", 1046784243, "In_030304_142403.eml", false, "1046784243.In_030304_142403.filcabex:2,S"},
      {"second of a name", 1046784243, "Out_030304_142403_2.eml", false,
       "1046784243.Out_030304_142403_2.filcabex:2,S"},
      {"no send time", 0, "Root_700101_010000.eml", false, "0.Root_700101_010000.filcabex:2,S"},
      {"before 1970: as none", -5, "Root_700101_010000.eml", false, "0.Root_700101_010000.filcabex:2,S"},
      {"latest send time", 2147483647, "In_380119_041407.eml", false, "2147483647.In_380119_041407.filcabex:2,S"},
      {"name without .eml", 7, "In_x", false, "7.In_x.filcabex:2,S"},
      {"Windows", 1046784243, "In_030304_142403.eml", true, "1046784243.In_030304_142403.filcabex!2,S"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MaildirFileName(c.seconds, c.emlName, c.windows), c.fileName);
  }
}

}  // namespace
}  // namespace filcabex
