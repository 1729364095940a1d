#include "mime/message_writer.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace filcabex {
namespace {

constexpr std::string_view kDomain = "example.test";

std::string Written(MailRecord& record, std::string* console = nullptr) {
  StringSink out;
  StringSink messages;
  WriteMessage(record, out, messages, kDomain);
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
  void SetUp() override {
    SetTimeZone("UTC0");
  }
};

constexpr std::string_view kPlainHeader =
    "Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";

TEST_F(MessageWriterTest, EveryCombinationOfParts) {
  const std::string b = "----=_NextPart_00001a2b@example.test";
  MailRecord inner = Mail("inner");

  struct Case {
    const char* name;
    bool body, forwarded, attachment, path;
    std::string after;  // everything after the MIME-Version line
  };
  const std::string bodyPart = std::string(kPlainHeader) + "hi";
  const std::string forwardedPart = "Subject: inner\r\nMIME-Version: 1.0\r\n";
  const std::vector<Case> cases = {
      {"none", false, false, false, false, ""},
      {"body only", true, false, false, false, bodyPart},
      {"forwarded only", false, true, false, false, forwardedPart},
      {"attachment only", false, false, true, false,
       "\r\n--" + b + "_mixed\r\nContent-Type: text/plain;\r\nContent-Transfer-Encoding: 8bit\r\n"
       "\tfilename=\"a.doc\"\r\n"},
      {"attachment only, saved", false, false, true, true,
       "\r\n--" + b + "_mixed\r\nContent-Type: text/plain;\r\nContent-Transfer-Encoding: 8bit\r\n"
       "\tfilename=\"a.doc.txt\"\r\n\r\nwas saved to \"C:\\x\\a.doc\"\r\n"},
      {"body and attachment", true, false, true, false,
       "Content-Type: multipart/mixed;\r\n\tboundary=\"" + b + "_mixed\"\r\n"
       "\r\n--" + b + "_mixed\r\n" + bodyPart +
       "\r\n--" + b + "_mixed\r\nContent-Type: text/plain;\r\nContent-Transfer-Encoding: 8bit\r\n"
       "Content-Disposition: attachment;\r\n\tfilename=\"a.doc\"\r\n"
       "\r\n--" + b + "_mixed--\r\n"},
      {"all three", true, true, true, true,
       "Content-Type: multipart/mixed;\r\n\tboundary=\"" + b + "_mixed\"\r\n"
       "\r\n--" + b + "_mixed\r\n" + bodyPart +
       "\r\n--" + b + "_mixed\r\nContent-Type: message/rfc822\r\nContent-Disposition: inline\r\n\r\n" +
       forwardedPart +
       "\r\n--" + b + "_mixed\r\nContent-Type: text/plain;\r\nContent-Transfer-Encoding: 8bit\r\n"
       "Content-Disposition: attachment;\r\n\tfilename=\"a.doc.txt\"\r\n\r\nwas saved to \"C:\\x\\a.doc\"\r\n"
       "\r\n--" + b + "_mixed--\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MailRecord record;
    record.to.Assign("", true);  // present but empty
    record.mailId = 6699;
    if (c.body) record.body.Assign("hi");
    if (c.forwarded) {
      record.forwardedId = 1;
      record.forwardedMail = &inner;
    }
    if (c.attachment) record.attachmentName.Assign("a.doc");
    if (c.path) record.attachmentPath.Assign("C:\\x\\a.doc");
    EXPECT_EQ(Written(record), "To: \r\nMIME-Version: 1.0\r\n" + c.after);
  }
}

TEST_F(MessageWriterTest, HeaderLinesInOrderWithDate) {
  MailRecord record;
  record.subject.Assign("M\xFC" "nchen");
  record.replyTo.Assign("r@x", true);
  record.originalRecipient.Assign("o@x", true);
  record.bcc.Assign("b@x", true);
  record.cc.Assign("c@x", true);
  record.to.Assign("J\xF6rg <j@x>\nAnna <a@x>", true);
  record.from.Assign("f@x", true);
  record.date = 1046784243;
  record.mailId = 5;  // the date, not the id, makes the boundary
  record.body.Assign("x");
  record.attachmentName.Assign("\xE9t\xE9.doc");
  record.attachmentPath.Assign("C:\\\xE9t\xE9.doc");
  const std::string b = "----=_NextPart_3e64a8f3@example.test";
  EXPECT_EQ(Written(record),
            "From: f@x\r\n"
            "To: =?iso-8859-1?Q?J=F6rg_=3Cj@x=3E?=,\r\n\tAnna <a@x>\r\n"
            "Cc: c@x\r\nBcc: b@x\r\nReply-To: r@x\r\nOriginal-Recipient: o@x\r\n"
            "Subject: =?iso-8859-1?Q?M=FCnchen?=\r\n"
            "Date: Tue, 04 Mar 2003 13:24:03\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed;\r\n\tboundary=\"" + b + "_mixed\"\r\n"
            "\r\n--" + b + "_mixed\r\n" + std::string(kPlainHeader) + "x" +
            "\r\n--" + b + "_mixed\r\nContent-Type: text/plain;\r\nContent-Transfer-Encoding: 8bit\r\n"
            "Content-Disposition: attachment;\r\n"
            "\tfilename=\"=?iso-8859-1?Q?=E9t=E9.doc?=.txt\"\r\n\r\nwas saved to \"C:\\\xE9t\xE9.doc\"\r\n"
            "\r\n--" + b + "_mixed--\r\n");

  SetTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
  MailRecord summer = Mail("s");
  summer.date = 1056000000;  // 2003-06-19 05:20:00 UTC
  EXPECT_EQ(Written(summer), "Subject: s\r\nDate: Thu, 19 Jun 2003 07:20:00\r\nMIME-Version: 1.0\r\n");
}

TEST_F(MessageWriterTest, StoredLineBreaksNeverStartAHeaderLine) {
  MailRecord record = Mail("=?x?=\nBcc: victim@x\r\n\r\nbody");
  EXPECT_EQ(Written(record),
            "Subject: =?x?=,\r\n\tBcc: victim@x,\r\n\tbody\r\nMIME-Version: 1.0\r\n");
}

TEST_F(MessageWriterTest, ForwardingChainsNestAndEnd) {
  MailRecord c = Mail("c");
  MailRecord b = Mail("b");
  b.forwardedId = 3;
  b.forwardedMail = &c;
  MailRecord a = Mail("a");
  a.forwardedId = 2;
  a.forwardedMail = &b;
  EXPECT_EQ(Written(a),
            "Subject: a\r\nMIME-Version: 1.0\r\nSubject: b\r\nMIME-Version: 1.0\r\n"
            "Subject: c\r\nMIME-Version: 1.0\r\n");

  MailRecord missing = Mail("m");
  missing.forwardedId = 9;
  EXPECT_EQ(Written(missing),
            "Subject: m\r\nMIME-Version: 1.0\r\nSubject: Forwarded message not available.");

  // A mail forwarding itself, and two forwarding each other.
  MailRecord self = Mail("self");
  self.forwardedId = 1;
  self.forwardedMail = &self;
  EXPECT_EQ(Written(self),
            "Subject: self\r\nMIME-Version: 1.0\r\nSubject: Forwarded message not available.");
  MailRecord x = Mail("x");
  MailRecord y = Mail("y");
  x.forwardedId = 2;
  x.forwardedMail = &y;
  y.forwardedId = 1;
  y.forwardedMail = &x;
  EXPECT_EQ(Written(x),
            "Subject: x\r\nMIME-Version: 1.0\r\nSubject: y\r\nMIME-Version: 1.0\r\n"
            "Subject: Forwarded message not available.");

  // A chain longer than the nesting bound is cut.
  std::vector<MailRecord> chain(150);
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    chain[i].forwardedId = 1;
    chain[i].forwardedMail = &chain[i + 1];
  }
  const std::string deep = Written(chain[0]);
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
  inner.date = 1046784243;
  inner.body.Assign("b");
  inner.attachmentName.Assign("a.doc");
  MailRecord outer = Mail("outer");
  outer.date = 1046784243;
  outer.body.Assign("a");
  outer.forwardedId = 1;
  outer.forwardedMail = &inner;
  const std::string written = Written(outer);
  EXPECT_NE(written.find("boundary=\"----=_NextPart_3e64a8f3@example.test_mixed\""), std::string::npos);
  EXPECT_NE(written.find("boundary=\"----=_NextPart_3e64a8f3_1@example.test_mixed\""), std::string::npos);
  EXPECT_NE(written.find("\r\n------=_NextPart_3e64a8f3_1@example.test_mixed--\r\n\r\n"
                         "------=_NextPart_3e64a8f3@example.test_mixed--\r\n"),
            std::string::npos)
      << written;
}

TEST_F(MessageWriterTest, MailWrittenTwiceComesOutTheSame) {
  MailRecord inner;
  inner.mailId = 7;
  inner.body.Assign("<HTML>a\r\nb<IMG SRC=\"p.gif\" ID=\"p\" DATASIZE=\"3\"></HTML>");
  inner.AddImage("p").chunks.push_back({3, "abc"});
  MailRecord outer = Mail("fwd");
  outer.forwardedId = 7;
  outer.forwardedMail = &inner;

  std::string firstConsole;
  const std::string alone = Written(inner, &firstConsole);
  std::string secondConsole;
  const std::string embedded = Written(outer, &secondConsole);
  EXPECT_EQ(embedded, "Subject: fwd\r\nMIME-Version: 1.0\r\n" + alone);
  EXPECT_EQ(firstConsole, "");
  EXPECT_EQ(secondConsole, "");
  EXPECT_NE(alone.find("SRC=3D\"cid:p@example.test\""), std::string::npos) << alone;
}

}  // namespace
}  // namespace filcabex
