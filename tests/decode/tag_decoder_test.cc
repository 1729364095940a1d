// The tagged items of a record as the store reader decodes them: the tag
// log entries of the items without a field, the fields of a mail, values
// of hostile lengths and the times of the send-time items.
#include "decode/tag_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/console_messages.h"
#include "common/text.h"
#include "support/decoded_store.h"
#include "support/pfc_builder.h"
#include "support/time_zone.h"

namespace filcabex {
namespace {

using pfc::Item;
using pfc::Mail;
using pfc::Store;

// Each case is a store of one mail with one item, so the log text can come from no other item. An
// entry's key is the item's number in two hex digits, then 00, then its type: Uint16(12, 274, 5)
// gives [0C0002]=0x0112, as 274 is 0x112, and the third argument leaves no trace in the log.
TEST(TagDecoder, TagLogEntries) {
  struct Case {
    Item item;
    std::string log;
  };
  // Unknown texts are logged as their length in braces, "abc" as {3}. An empty one logs nothing
  // under types 5 and 8 but {0} under type 7. Numbers are printed as unsigned hex, so -1 becomes
  // 0xffffffff.
  const std::vector<Case> cases = {
      {pfc::Byte(0x20, 0xAB), "[200001]=[AB]"},
      {pfc::Uint16(2, 5, 7), "[Version]=0x0005"},
      {pfc::Uint16(12, 274, 5), "[0C0002]=0x0112"},
      {pfc::Uint16(12, 272), ""},
      {pfc::Uint16(0x30, 0xBEEF), "[300002]=0xbeef"},
      {pfc::TwoBytes(12, "ab"), ""},
      {pfc::TwoBytes(13, "ab"), ""},
      {pfc::TwoBytes(0x21, "\x01\xFF"), "[210003]=[01FF]"},
      {pfc::MailId(9), ""},
      {pfc::ForwardedId(9), ""},
      {pfc::Int32(19, 0), "[130004]=0x00000000"},
      {pfc::Int32(0x40, -1), "[400004]=0xffffffff"},
      {pfc::Text(5, 0x30, "abc"), "[300005]={3}"},
      {pfc::Text(5, 0x30, ""), ""},
      {pfc::Text(5, 10, "subject"), ""},
      {pfc::Text(7, 0x30, ""), "[300007]={0}"},
      {pfc::Text(7, 13, "ignored without a body kind"), ""},
      {pfc::Text(8, 11, "xx"), ""},
      {pfc::Text(8, 0x30, "xx"), "[300008]={2}"},
      {pfc::Text(8, 0x30, ""), ""},
      {pfc::Text(9, 0x30, "x"), "[300009]={1}"},
      {pfc::Text(9, 15, "c:\\x\\name.doc"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(HexText(c.item.bytes.substr(0, 3)));
    Store store;
    store.records.push_back(Mail({c.item}));
    const DecodedStore decoded = DecodeStore(store.Build());
    ASSERT_EQ(decoded.mails.size(), 1u);
    EXPECT_EQ(decoded.mails[0].tagLog, c.log);
  }
}

TEST(TagDecoder, DecodesTheFieldsOfAMail) {
  Store store;
  // Items take effect in the order they are stored: the text ahead of the first body kind is lost,
  // and the two bodies after it are joined. The subject loses its leading blanks but keeps the
  // trailing ones, and each address of the sender list gets a line of its own.
  store.records.push_back(Mail({
      pfc::Text(7, 13, "dropped: no body kind yet"),
      pfc::BodyKind(0),
      pfc::Body("Hello "),
      pfc::Body("world"),
      pfc::Subject("   Re: hi  "),
      pfc::From("Anna <a@x>, Bob <b@x>"),
      pfc::To("c@x"),
      pfc::MailId(7),
      pfc::ForwardedId(8),
      pfc::Text(9, 15, "C:\\files\\Report.DOC"),
      pfc::Text(9, 16, "report.doc"),  // equals the name but for case: not stored
  }));
  // Neither body here is message text. Both end in plan.txt, the first behind fourteen other
  // characters; the expected path is the whole text of the second. SentFrom instead of From puts
  // the mail in the folder "Out".
  store.records.push_back(Mail({
      pfc::SentFrom("me@x"),
      pfc::BodyKind(1),
      pfc::Body("0123456789ABCDC:\\out\\plan.txt"),
      pfc::BodyKind(275),
      pfc::Body("C:\\saved\\plan.txt"),
  }));
  // Nine characters are fewer than the fourteen that stand ahead of the path in the mail above, so
  // no attachment name can come of them.
  store.records.push_back(Mail({pfc::BodyKind(1), pfc::Body("too short")}));
  const DecodedStore decoded = DecodeStore(store.Build());
  ASSERT_EQ(decoded.mails.size(), 3u);
  const MailRecord& a = decoded.mails[0].record;
  EXPECT_EQ(a.body.text, "Hello world");
  EXPECT_EQ(a.subject.text, "Re: hi  ");
  EXPECT_EQ(a.from.text, "Anna <a@x>\nBob <b@x>");
  EXPECT_EQ(a.folder.text, "In");
  EXPECT_TRUE(a.to.Present());
  EXPECT_EQ(a.mailId, 7);
  EXPECT_EQ(a.forwardedId, 8);
  EXPECT_EQ(a.attachmentName.text, "Report.DOC");
  EXPECT_FALSE(a.attachmentPath.Present());

  const MailRecord& b = decoded.mails[1].record;
  EXPECT_EQ(b.folder.text, "Out");
  EXPECT_EQ(b.attachmentName.text, "plan.txt");
  EXPECT_EQ(b.attachmentPath.text, "C:\\saved\\plan.txt");
  EXPECT_FALSE(b.body.Present());
  EXPECT_FALSE(b.subject.Present());  // the reset left nothing of the first mail

  EXPECT_FALSE(decoded.mails[2].record.attachmentName.Present());
}

TEST(TagDecoder, ValueAsLongAsTheWorkBufferGrowsIt) {
  const std::string subject(4096, 's');
  Store store;
  // Unlike bodies, subjects are not joined: the later one replaces the earlier, and none of the
  // 4096 letters may show behind the "x".
  store.records.push_back(Mail({pfc::Subject(subject), pfc::Subject("x")}));
  DecodedStore decoded = DecodeStore(store.Build());
  ASSERT_EQ(decoded.mails.size(), 1u);
  EXPECT_EQ(decoded.mails[0].record.subject.text, "x");
  // Now the long subject stands alone and must come out whole. The store has to be built again,
  // since the decoder reads the built bytes.
  store.records[0] = Mail({pfc::Subject(subject)});
  decoded = DecodeStore(store.Build());
  ASSERT_EQ(decoded.mails.size(), 1u);
  EXPECT_EQ(decoded.mails[0].record.subject.text, subject);
}

// A value length the record cannot hold ends the record: what came before
// it stays, what follows is lost, and the record is damaged.
TEST(TagDecoder, HostileValueLengths) {
  // Two negative lengths, the largest 32-bit one, and one that is merely longer than this small
  // store. The lowest value is written as a difference because 2147483648 does not fit an int
  // before it is negated.
  for (std::int32_t n : {-1, -2147483647 - 1, 2147483647, 100000}) {
    SCOPED_TRACE(n);
    Store store;
    // The last argument replaces the length stored with the item, while its text remains the
    // single "x". The console message names that item as 070005, number 7 of type 5.
    store.records.push_back(
        Mail({pfc::Subject("kept"), pfc::Text(5, 7, "x", 0, n), pfc::Text(5, 10, "lost")}));
    const DecodedStore decoded = DecodeStore(store.Build());
    EXPECT_TRUE(decoded.damaged);
    EXPECT_NE(decoded.console.find(Format(kInvalidValueLength, static_cast<int>(n), "070005")),
              std::string::npos)
        << decoded.console;
    ASSERT_EQ(decoded.mails.size(), 1u);
    EXPECT_EQ(decoded.mails[0].record.subject.text, "kept");
    EXPECT_FALSE(decoded.mails[0].record.to.Present());
  }
}

TEST(TagDecoder, SameTextUnderTwoTimeZones) {
  Store store;
  store.mailboxName = "box";
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(1046784243), pfc::Subject("a")}));
  store.records.push_back(Mail({pfc::SendTime(37685), pfc::Subject("b")}));  // a day count
  store.records.push_back(Mail({pfc::Text(5, 5, "05.03.99 14:07:00"), pfc::Subject("c")}));
  // The store is built once, outside the loop, so that both zones decode the same bytes and just
  // the text date may differ.
  const std::string bytes = store.Build();
  const std::vector<std::string> log = {"[130004]=0x00000000[1970]=0x3e64a8f3", "[Days]=0x00009335", ""};
  struct Zone {
    const char* rule;
    std::int32_t dayCount;
    std::int32_t textDate;
  };
  // Day 37685 is 2003-03-05; the converted count loses one hour outside
  // daylight saving time. The text date is read as local time.
  for (const Zone& zone : {Zone{"CET-1CEST,M3.5.0,M10.5.0/3", 1046818800, 920639220},
                           Zone{"UTC0", 1046818800, 920642820}}) {
    SCOPED_TRACE(zone.rule);
    SetTimeZone(zone.rule);
    const DecodedStore decoded = DecodeStore(bytes);
    // Five items for three mails: the builder puts two more entries into the table of contents.
    EXPECT_EQ(decoded.console, "ID: AOLVM100\nMainTOC at = 0x1024\nTOC size = 5 items\n");
    EXPECT_FALSE(decoded.damaged);
    ASSERT_EQ(decoded.mails.size(), 3u);
    for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(decoded.mails[i].tagLog, log[i]) << i;
    EXPECT_EQ(decoded.mails[0].record.date, 1046784243);
    EXPECT_EQ(decoded.mails[1].record.date, zone.dayCount);
    EXPECT_EQ(decoded.mails[2].record.date, zone.textDate);
  }
  // Put the zone back, so that a later test in the same process does not depend on the last rule
  // of the loop.
  SetTimeZone("UTC0");
}

}  // namespace
}  // namespace filcabex
