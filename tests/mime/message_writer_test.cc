/*
 * Checks the complete text of messages written from mail records: header lines, MIME structure,
 * attachment notes, forwarded mails and boundaries. Each test fills records, links forwarded mails
 * to their parents where needed, and passes the outer record to one helper that collects the
 * message and the console output as strings. Most comparisons first mask the hash in the
 * Message-ID, so the expected texts can be written out in full. The fixture sets the zone to UTC
 * before each test, because Date lines depend on it.
 */
#include "mime/message_writer.h"
#include "support/linked_forwards.h"
#include "support/message_ids.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace filcabex {
namespace {

constexpr std::string_view kDomain = "example.test";

// The '#' is what masking leaves in place of the hash, so this line fits any message written with
// kDomain.
constexpr std::string_view kMessageId = "Message-ID: <#@example.test>\r\n";

// The message of `record`, the mails `forwards` links embedded.
std::string Written(MailRecord& record, std::string* console = nullptr, LinkedForwards* forwards = nullptr) {
  // The message and the console output go to separate sinks, so a warning can never end up inside
  // the compared text.
  StringSink out;
  StringSink messages;
  // Without links WriteMessage runs with no source of forwarded mails, which is a case of its own:
  // a forwardedId then leads to the substitute message.
  if (forwards != nullptr) {
    forwards->Write(record, out, messages, kDomain);
  } else {
    WriteMessage(record, out, messages, kDomain);
  }
  if (console != nullptr) *console = messages.Text();
  return out.Text();
}

MailRecord Mail(std::string_view subject) {
  MailRecord record;
  record.subject.Assign(subject);
  return record;
}

class MessageWriterTest : public ::testing::Test {
 protected:
  // Runs before each test, so a zone set by one test does not reach the next.
  void SetUp() override {
    SetTimeZone("UTC0");
  }
};

// Ends with the empty line that closes a header, so a body can be appended directly.
constexpr std::string_view kPlainHeader =
    "Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";

TEST_F(MessageWriterTest, EveryCombinationOfParts) {
  // The records here have no date, so the boundary comes from the mail id as eight hex digits:
  // 6699 is 0x1a2b, giving 00001a2b.
  const std::string b = "----=_NextPart_00001a2b@example.test";
  MailRecord inner = Mail("inner");

  struct Case {
    const char* name;
    bool body, forwarded, attachment, path;
    std::string after;  // everything after the MIME-Version line
  };
  // Any attachment makes the message multipart, even when it is the sole part. A body or a
  // forwarded mail alone is written straight under the main header, without a boundary.
  const std::string mixed = "Content-Type: multipart/mixed;\r\n\tboundary=\"" + b + "_mixed\"\r\n";
  // The CR LF in front of the dashes belongs to the delimiter and not to the part before it, which
  // is why the body part can end in "hi" without a line end.
  const std::string separator = "\r\n--" + b + "_mixed\r\n";
  const std::string closing = "\r\n--" + b + "_mixed--\r\n";
  const std::string bodyPart = std::string(kPlainHeader) + "hi";
  const std::string embedded = "Content-Type: message/rfc822\r\nContent-Disposition: inline\r\n\r\n";
  // A mail of header fields alone still ends its header with an empty line.
  const std::string forwardedPart =
      embedded + "Subject: inner\r\n" + std::string(kMessageId) + "MIME-Version: 1.0\r\n\r\n";
  const std::string note =
      "Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n"
      "Content-Disposition: attachment;\r\n";
  // Without a saved path the part has no content. The CR LF that begins the next delimiter then
  // also serves as the empty line after this header.
  const std::string noteWithoutPath = note + "\tfilename=\"a.doc\"\r\n";
  // With a path the part holds a note about the file and not the file itself, so ".txt" is added
  // to the name.
  const std::string noteWithPath = note + "\tfilename=\"a.doc.txt\"\r\n\r\nwas saved to \"C:\\x\\a.doc\"\r\n";
  const std::vector<Case> cases = {
      {"none", false, false, false, false, "\r\n"},
      {"body only", true, false, false, false, bodyPart},
      {"forwarded only", false, true, false, false, forwardedPart},
      {"attachment only", false, false, true, false, mixed + separator + noteWithoutPath + closing},
      {"attachment only, saved", false, false, true, true, mixed + separator + noteWithPath + closing},
      {"body and attachment", true, false, true, false,
       mixed + separator + bodyPart + separator + noteWithoutPath + closing},
      {"body and forwarded", true, true, false, false,
       mixed + separator + bodyPart + separator + forwardedPart + closing},
      {"all three", true, true, true, true,
       mixed + separator + bodyPart + separator + forwardedPart + separator + noteWithPath + closing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MailRecord record;
    // A field marked present is written even when empty, as "To: "; fields not present leave no
    // line at all.
    record.to.Assign("", true);  // present but empty
    record.mailId = 6699;
    LinkedForwards forwards;
    if (c.body) record.body.Assign("hi");
    if (c.forwarded) {
      // The id says that there is a forwarded mail, while the link supplies it; the writer needs
      // both to embed one.
      record.forwardedId = 1;
      forwards.Link(record, inner);
    }
    if (c.attachment) record.attachmentName.Assign("a.doc");
    if (c.path) record.attachmentPath.Assign("C:\\x\\a.doc");
    EXPECT_EQ(MaskMessageIds(Written(record, nullptr, &forwards)),
              "To: \r\n" + std::string(kMessageId) + "MIME-Version: 1.0\r\n" + c.after);
  }
}

TEST_F(MessageWriterTest, AttachmentNamesAndPaths) {
  struct Case {
    const char* name;
    std::string_view attachment;
    std::string_view path;  // empty: none
    // Includes the rest of that header line and, if the name needs encoding, the folded name
    // parameter.
    std::string contentType;  // after "Content-Type: text/plain; charset="
    std::string fileNameLine;
    // Starts with the empty line that ends the part's header; empty when no path was saved.
    std::string content;
  };
  const std::string latin1 = "ISO-8859-1\r\n";
  // A name with 8-bit letters, quotes or backslashes is written twice, as an encoded word in name
  // and percent-encoded in filename*. Other names appear once, in a quoted filename. Text is
  // labelled ISO-8859-1 unless it holds a byte that only windows-1252 assigns, such as 0x80; 0x81
  // is assigned in neither way and stays ISO-8859-1. An encoded word may have 75 characters, and
  // the first one of the long name has exactly that many, so "oc" moves to a second.
  const std::vector<Case> cases = {
      {"8-bit name, saved", "Bericht \xE4.doc", "C:\\Bericht \xE4.doc",
       "ISO-8859-1;\r\n\tname=\"=?iso-8859-1?Q?Bericht_=E4=2Edoc=2Etxt?=\"\r\n",
       "\tfilename*=iso-8859-1''Bericht%20%E4.doc.txt\r\n", "\r\nwas saved to \"C:\\Bericht \xE4.doc\"\r\n"},
      {"8-bit name", "\xE9t\xE9.doc", "", "ISO-8859-1;\r\n\tname=\"=?iso-8859-1?Q?=E9t=E9=2Edoc?=\"\r\n",
       "\tfilename*=iso-8859-1''%E9t%E9.doc\r\n", ""},
      {"quote in the name", "say \"hi\".doc", "",
       "ISO-8859-1;\r\n\tname=\"=?iso-8859-1?Q?say_=22hi=22=2Edoc?=\"\r\n",
       "\tfilename*=iso-8859-1''say%20%22hi%22.doc\r\n", ""},
      {"backslash in the name", "a\\b", "", "ISO-8859-1;\r\n\tname=\"=?iso-8859-1?Q?a=5Cb?=\"\r\n",
       "\tfilename*=iso-8859-1''a%5Cb\r\n", ""},
      {"encoded word in a name stays", "=?x?Q?a?=.doc", "", latin1, "\tfilename=\"=?x?Q?a?=.doc\"\r\n", ""},
      {"lone line ends in the path", "a.doc", "C:\\a\nb\rc\r\nd", latin1,
       "\tfilename=\"a.doc.txt\"\r\n", "\r\nwas saved to \"C:\\a\r\nb\r\nc\r\nd\"\r\n"},
      // Each text gets the charset it needs: the path labels the part, the
      // name its two parameters.
      {"euro sign in the name", "Preis \x80.doc", "C:\\x.doc",
       "ISO-8859-1;\r\n\tname=\"=?windows-1252?Q?Preis_=80=2Edoc=2Etxt?=\"\r\n",
       "\tfilename*=windows-1252''Preis%20%80.doc.txt\r\n", "\r\nwas saved to \"C:\\x.doc\"\r\n"},
      {"quotes in the path", "a.doc", "C:\\\x84neu\x93.doc", "windows-1252\r\n", "\tfilename=\"a.doc.txt\"\r\n",
       "\r\nwas saved to \"C:\\\x84neu\x93.doc\"\r\n"},
      {"unassigned C1 byte", "\x81.doc", "C:\\\x8D", "ISO-8859-1;\r\n\tname=\"=?iso-8859-1?Q?=81=2Edoc=2Etxt?=\"\r\n",
       "\tfilename*=iso-8859-1''%81.doc.txt\r\n", "\r\nwas saved to \"C:\\\x8D\"\r\n"},
      // A name too long for one encoded word gets two; the extended form
      // has no such limit.
      {"long name", "\xC4rger mit dem \xDC" "berweisungsformular vom M\xE4rz 2005.doc", "",
       "ISO-8859-1;\r\n\tname=\"=?iso-8859-1?Q?=C4rger_mit_dem_=DCberweisungsformular_vom_M=E4rz_2005=2Ed?=\r\n"
       "\t=?iso-8859-1?Q?oc?=\"\r\n",
       "\tfilename*=iso-8859-1''%C4rger%20mit%20dem%20%DCberweisungsformular%20vom%20M%E4rz%202005.doc\r\n", ""},
  };
  const std::string b = "----=_NextPart_00000005@example.test";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MailRecord record;
    record.mailId = 5;
    record.attachmentName.Assign(c.attachment);
    // Left unassigned when the row has no path, since it is the path that brings the note and the
    // added ".txt".
    if (!c.path.empty()) record.attachmentPath.Assign(c.path);
    EXPECT_EQ(MaskMessageIds(Written(record)),
              std::string(kMessageId) + "MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"" + b +
                  "_mixed\"\r\n\r\n--" + b + "_mixed\r\nContent-Type: text/plain; charset=" + c.contentType +
                  "Content-Transfer-Encoding: 8bit\r\nContent-Disposition: attachment;\r\n" + c.fileNameLine + c.content +
                  "\r\n--" + b + "_mixed--\r\n");
  }
}

TEST_F(MessageWriterTest, HeaderLinesInOrderWithDate) {
  MailRecord record;
  // A subject is encoded as a whole, so even its angle brackets become =3C and =3E. In the address
  // fields below only the name is encoded and the address stays readable.
  record.subject.Assign("M\xFC" "nchen <x@y>");
  record.replyTo.Assign("R\xE9 <r@x>", true);
  record.originalRecipient.Assign("\xD6 <o@x>", true);
  record.bcc.Assign("\xC4 <b@x>", true);
  record.cc.Assign("\xDC <c@x>", true);
  // Stored entries are separated by line ends; in the header they are joined by a comma and a
  // folded line.
  record.to.Assign("J\xF6rg <j@x>\nAnna <a@x>", true);
  // The quotes around the name are dropped once it is encoded, and the comma inside becomes =2C so
  // that it cannot separate two addresses.
  record.from.Assign("\"M\xFCller, J\xF6rg\" <f@x>", true);
  record.date = 1046784243;
  record.mailId = 5;  // the date, not the id, makes the boundary
  record.body.Assign("x");
  const std::string b = "----=_NextPart_3e64a8f3@example.test";
  // The fields were filled in a different order from the one expected here, so the order of the
  // lines must come from the writer.
  EXPECT_EQ(MaskMessageIds(Written(record)),
            "From: =?iso-8859-1?Q?M=FCller=2C_J=F6rg?= <f@x>\r\n"
            "To: =?iso-8859-1?Q?J=F6rg?= <j@x>,\r\n\tAnna <a@x>\r\n"
            "Cc: =?iso-8859-1?Q?=DC?= <c@x>\r\nBcc: =?iso-8859-1?Q?=C4?= <b@x>\r\n"
            "Reply-To: =?iso-8859-1?Q?R=E9?= <r@x>\r\nOriginal-Recipient: =?iso-8859-1?Q?=D6?= <o@x>\r\n"
            "Subject: =?iso-8859-1?Q?M=FCnchen_=3Cx@y=3E?=\r\n"
            "Date: Tue, 04 Mar 2003 13:24:03 +0000\r\n" + std::string(kMessageId) +
            "MIME-Version: 1.0\r\n" + std::string(kPlainHeader) + "x");
}

TEST_F(MessageWriterTest, DateLineCarriesTheLocalOffset) {
  struct Case {
    const char* zone;
    std::int32_t date;
    const char* line;
  };
  // Zone strings count hours west of UTC, so their sign is the reverse of the one in the mail:
  // "XXX+3:45" gives -0345. With it, second 1 of 1970 falls back 3:45 to 20:15:01 on the last day
  // of 1969, so weekday, month and year must come from local time as well.
  const std::vector<Case> cases = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1046784243, "Date: Tue, 04 Mar 2003 14:24:03 +0100\r\n"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1056000000, "Date: Thu, 19 Jun 2003 07:20:00 +0200\r\n"},
      {"EST5EDT", 1046784243, "Date: Tue, 04 Mar 2003 08:24:03 -0500\r\n"},
      {"EST5EDT", 1056000000, "Date: Thu, 19 Jun 2003 01:20:00 -0400\r\n"},
      // Across the turn of the year, and half and quarter hours.
      {"EST5EDT", 946702800, "Date: Sat, 01 Jan 2000 00:00:00 -0500\r\n"},
      {"XXX-5:30", 946702800, "Date: Sat, 01 Jan 2000 10:30:00 +0530\r\n"},
      {"XXX+3:45", 1, "Date: Wed, 31 Dec 1969 20:15:01 -0345\r\n"},
      {"UTC0", 1, "Date: Thu, 01 Jan 1970 00:00:01 +0000\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.date));
    // Must be set before the message is written, as the offset is worked out then; the stored date
    // is in UTC seconds and does not change.
    SetTimeZone(c.zone);
    MailRecord record = Mail("s");
    record.date = c.date;
    EXPECT_EQ(MaskMessageIds(Written(record)),
              std::string("Subject: s\r\n") + c.line + std::string(kMessageId) + "MIME-Version: 1.0\r\n\r\n");
  }
}

TEST_F(MessageWriterTest, StoredLineBreaksNeverStartAHeaderLine) {
  // Written unchanged, the first break would turn "Bcc:" into a header field and the empty line
  // would end the header early. Each run of breaks becomes one comma, CR LF and TAB instead, so
  // the whole text stays inside the subject.
  MailRecord record = Mail("=?x?=\nBcc: victim@x\r\n\r\nbody");
  EXPECT_EQ(MaskMessageIds(Written(record)),
            "Subject: =?x?=,\r\n\tBcc: victim@x,\r\n\tbody\r\n" + std::string(kMessageId) +
                "MIME-Version: 1.0\r\n\r\n");
}

TEST_F(MessageWriterTest, ForwardingChainsNestAndEnd) {
  LinkedForwards forwards;
  MailRecord c = Mail("c");
  MailRecord b = Mail("b");
  b.forwardedId = 3;
  forwards.Link(b, c);
  MailRecord a = Mail("a");
  a.forwardedId = 2;
  forwards.Link(a, b);
  const std::string e = "Content-Type: message/rfc822\r\nContent-Disposition: inline\r\n\r\n";
  const std::string id(kMessageId);
  // Stops before the empty line that ends a header: a mail with a forwarded part goes on with
  // Content-Type, and only the innermost mail adds "\r\n" itself.
  const auto head = [&](std::string subject) { return "Subject: " + subject + "\r\n" + id + "MIME-Version: 1.0\r\n"; };
  // The stand-in is a header of one line, ended by an empty line like every header.
  const std::string notAvailable = "Subject: Forwarded message not available.\r\n\r\n";
  EXPECT_EQ(MaskMessageIds(Written(a, nullptr, &forwards)), head("a") + e + head("b") + e + head("c") + "\r\n");

  // The id is set but no link is made for it, so the lookup finds nothing.
  MailRecord missing = Mail("m");
  missing.forwardedId = 9;
  EXPECT_EQ(MaskMessageIds(Written(missing, nullptr, &forwards)), head("m") + e + notAvailable);
  // Nothing hands out forwarded mails at all.
  EXPECT_EQ(MaskMessageIds(Written(missing)), head("m") + e + notAvailable);

  // A mail forwarding itself, and two forwarding each other.
  MailRecord self = Mail("self");
  self.forwardedId = 1;
  forwards.Link(self, self);
  // A mail that is still being written is not entered again. The mail appears once, and the
  // substitute message stands where its second copy would begin.
  EXPECT_EQ(MaskMessageIds(Written(self, nullptr, &forwards)), head("self") + e + notAvailable);
  MailRecord x = Mail("x");
  MailRecord y = Mail("y");
  x.forwardedId = 2;
  forwards.Link(x, y);
  y.forwardedId = 1;
  forwards.Link(y, x);
  // The loop is noticed at the second step: x holds y, and y holds the substitute in place of x.
  EXPECT_EQ(MaskMessageIds(Written(x, nullptr, &forwards)), head("x") + e + head("y") + e + notAvailable);

  // A chain longer than the nesting bound is cut.
  std::vector<MailRecord> chain(150);
  // The last mail forwards nothing. If kMaxForwardDepth were ever raised to 150 or more, the chain
  // would end by itself and would have to be made longer.
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    chain[i].forwardedId = 1;
    forwards.Link(chain[i], chain[i + 1]);
  }
  const std::string deep = Written(chain[0], nullptr, &forwards);
  // Each mail writes one MIME-Version line and the substitute message none, so the number of these
  // lines is the nesting depth.
  std::size_t levels = 0;
  for (std::size_t at = deep.find("MIME-Version"); at != std::string::npos;
       at = deep.find("MIME-Version", at + 1)) {
    ++levels;
  }
  EXPECT_EQ(levels, static_cast<std::size_t>(kMaxForwardDepth));
  EXPECT_NE(deep.rfind("Subject: Forwarded message not available."), std::string::npos);
}

TEST_F(MessageWriterTest, NestedMailOfTheSameSecondGetsABoundaryOfItsOwn) {
  MailRecord inner = Mail("inner");
  // The same second as the outer mail gives the same hex digits, 3e64a8f3, for both boundaries.
  // Without a difference a reader would take the inner mail's delimiters for those of the outer
  // one.
  inner.date = 1046784243;
  inner.body.Assign("b");
  inner.attachmentName.Assign("a.doc");
  MailRecord outer = Mail("outer");
  outer.date = 1046784243;
  outer.body.Assign("a");
  outer.forwardedId = 1;
  LinkedForwards forwards;
  forwards.Link(outer, inner);
  const std::string written = Written(outer, nullptr, &forwards);
  EXPECT_NE(written.find("boundary=\"----=_NextPart_3e64a8f3@example.test_mixed\""), std::string::npos);
  EXPECT_NE(written.find("boundary=\"----=_NextPart_3e64a8f3_1@example.test_mixed\""), std::string::npos);
  // The inner message closes first, then the outer one. The six dashes are two of the delimiter
  // and four that begin the boundary; of the two CR LF between the lines, the second belongs to
  // the outer delimiter.
  EXPECT_NE(written.find("\r\n------=_NextPart_3e64a8f3_1@example.test_mixed--\r\n\r\n"
                         "------=_NextPart_3e64a8f3@example.test_mixed--\r\n"),
            std::string::npos)
      << written;
}

TEST_F(MessageWriterTest, MailWrittenTwiceComesOutTheSame) {
  MailRecord inner;
  inner.mailId = 7;
  inner.body.Assign("<HTML>a\r\nb<IMG SRC=\"p.gif\" ID=\"p\" DATASIZE=\"3\"></HTML>");
  // The chunk's 3 bytes match DATASIZE, and the image's name matches the ID in the text.
  inner.AddImage("p").chunks.push_back({3, "abc"});
  MailRecord outer = Mail("fwd");
  outer.forwardedId = 7;
  LinkedForwards forwards;
  forwards.Link(outer, inner);

  std::string firstConsole;
  // Written has non-const access to the record, so writing the same one alone and then embedded
  // shows that the first pass leaves nothing behind that alters the second.
  const std::string alone = Written(inner, &firstConsole, &forwards);
  std::string secondConsole;
  const std::string embedded = Written(outer, &secondConsole, &forwards);
  // The Message-ID of the embedded copy too.
  ASSERT_EQ(MessageIdHashes(embedded).size(), 2u);
  // Here the ids are not masked. The outer hash is taken from the output itself, while the inner
  // message must match byte for byte, its own id included.
  EXPECT_EQ(embedded,
            "Subject: fwd\r\nMessage-ID: <" + MessageIdHashes(embedded)[0] +
                "@example.test>\r\nMIME-Version: 1.0\r\nContent-Type: message/rfc822\r\n"
                "Content-Disposition: inline\r\n\r\n" + alone);
  EXPECT_EQ(firstConsole, "");
  EXPECT_EQ(secondConsole, "");
  // The image reference was replaced by a cid link; the "=3D" is the '=' in quoted-printable.
  EXPECT_NE(alone.find("SRC=3D\"cid:p@example.test\""), std::string::npos) << alone;
}

}  // namespace
}  // namespace filcabex

namespace filcabex {
namespace {

// A text written as it stands that holds a line beginning like a delimiter
// of the message would end a part there for every reader: the boundary
// takes the first ".N" that no such line begins with. Every other message
// keeps its boundary.
TEST_F(MessageWriterTest, ABoundaryNoLineOfTheTextsBeginsWith) {
  // The number goes in before the '@', so none of these three boundaries is the beginning of
  // another.
  const std::string b = "----=_NextPart_3e64a8f3@example.test";
  const std::string b1 = "----=_NextPart_3e64a8f3.1@example.test";
  const std::string b2 = "----=_NextPart_3e64a8f3.2@example.test";
  struct Case {
    const char* name;
    std::string body;
    std::string path;           // of the attachment; empty: none
    std::string forwardedBody;  // of a forwarded mail; empty: none
    std::string boundary;
  };
  // A match counts at the start of the text and after LF, a lone CR or 0x7F, and the boundary need
  // not be followed by "_mixed". Within a line it does no harm. Quoted-printable writes the
  // boundary's '=' as "=3D", so a line of HTML text cannot match. The text of a forwarded mail
  // counts too, since it stands inside the outer message's parts.
  const std::vector<Case> cases = {
      {"a line equal to the delimiter", "x\r\n--" + b + "_mixed\r\ny", "", "", b1},
      {"the closing delimiter, the text's first line", "--" + b + "_mixed--", "", "", b1},
      {"a line the boundary alone begins", "a\n--" + b + "\n", "", "", b1},
      {"after the store's line mark", "x\x7F--" + b + "_mixed", "", "", b1},
      {"after a lone CR", "x\r--" + b + "_mixed", "", "", b1},
      {"the first suffix held too", "--" + b + "_mixed\r\n--" + b1 + "_mixed", "", "", b2},
      {"inside a line", "x --" + b + "_mixed", "", "", b},
      {"another boundary", "--" + std::string("----=_NextPart_3e64a8f4@example.test_mixed"), "", "", b},
      {"an HTML text, quoted-printable", "<BR>\r\n--" + b + "_mixed", "", "", b},
      {"in the attachment's path", "hi", "C:\\x\r\n--" + b + "_mixed", "", b1},
      {"in the text of the forwarded mail", "hi", "", "--" + b + "_mixed", b1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MailRecord inner = Mail("inner");
    inner.date = 1046784300;
    inner.body.Assign(c.forwardedBody);
    MailRecord outer = Mail("outer");
    outer.date = 1046784243;
    outer.body.Assign(c.body);
    // The attachment makes each of these messages multipart; with a body alone there would be no
    // boundary to look at.
    outer.attachmentName.Assign("a.doc");
    if (!c.path.empty()) outer.attachmentPath.Assign(c.path);
    LinkedForwards forwards;
    if (!c.forwardedBody.empty()) {
      outer.forwardedId = 1;
      forwards.Link(outer, inner);
    }
    const std::string written = Written(outer, nullptr, &forwards);
    EXPECT_NE(written.find("\tboundary=\"" + c.boundary + "_mixed\"\r\n"), std::string::npos) << written;
    // Its delimiters are the only lines that begin with it: the separators
    // of its parts and the closing one.
    const std::size_t parts = 2 + (c.forwardedBody.empty() ? 0 : 1);
    std::size_t delimiters = 0;
    // Searches without "_mixed", so that a text line beginning with just the boundary would be
    // counted as well.
    for (std::size_t at = written.find("\n--" + c.boundary); at != std::string::npos;
         at = written.find("\n--" + c.boundary, at + 1)) {
      ++delimiters;
    }
    // Each part has one delimiter before it, and one more closes the message: 3 for body and
    // attachment, 4 with a forwarded mail.
    EXPECT_EQ(delimiters, parts + 1) << written;
  }
}

}  // namespace
}  // namespace filcabex
