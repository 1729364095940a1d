#include "decode/store_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/console_messages.h"
#include "decode/store_format.h"
#include "support/pfc_builder.h"

namespace filcabex {
namespace {

std::unique_ptr<ByteSource> Source(const pfc::Store& store) {
  return std::make_unique<MemorySource>(store.Build());
}

// A mail, a record without chunks, an absent item and a mail cut short by
// the file's end: what the walk hands out for each.
TEST(StoreReader, WalkHandsOutEachItemWithItsKind) {
  pfc::Store store;
  store.mailboxName = "anna";
  store.records.push_back(pfc::Mail({pfc::Subject("one"), pfc::Int32(30, 5)}));
  pfc::Record plain;
  plain.data = "no chunks";
  store.records.push_back(plain);
  pfc::Record absent;
  absent.absent = true;
  store.records.push_back(absent);
  store.records.push_back(pfc::Mail({pfc::Subject("two")}));
  std::string bytes = store.Build();
  bytes.resize(bytes.size() - 2);  // inside the last follow-up mark

  StringSink console;
  StoreReader reader(std::make_unique<MemorySource>(bytes), console);
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(reader.MailboxName(), "anna");
  EXPECT_EQ(reader.FirstItem(), 2);
  ASSERT_EQ(reader.EndItem(), 6);

  MailRecord record;
  StringSink tagLog;
  StoreReader::RecordRead read = reader.ReadRecord(2, record, tagLog);
  EXPECT_EQ(read.kind, StoreReader::RecordKind::kMail);
  EXPECT_FALSE(read.damaged);
  EXPECT_EQ(record.subject.text, "one");
  EXPECT_EQ(tagLog.Text(), "[1E0004]=0x00000005");

  read = reader.ReadRecord(3, record, tagLog);
  EXPECT_EQ(read.kind, StoreReader::RecordKind::kNonMail);
  EXPECT_FALSE(read.damaged);
  EXPECT_EQ(record.subject.text, "");  // emptied for the record read

  record.subject.Assign("kept");
  read = reader.ReadRecord(4, record, tagLog);
  EXPECT_EQ(read.kind, StoreReader::RecordKind::kNone);
  EXPECT_EQ(record.subject.text, "kept");  // no record: left alone

  const std::string before = console.Text();
  read = reader.ReadRecord(5, record, tagLog);
  EXPECT_EQ(read.kind, StoreReader::RecordKind::kMail);
  EXPECT_TRUE(read.damaged);
  EXPECT_EQ(record.subject.text, "two");
  EXPECT_EQ(console.Text().substr(before.size()), Format(kRecordCutShort, 5));
}

// The end of the file right at the edges of the last record: a follow-up
// mark that starts exactly at the record's end belongs to no record, and
// the file may end before it; one that starts inside the record and is cut
// is damage. A value whose last byte is the file's last byte is whole; one
// that claims a byte more is not.
TEST(StoreReader, TheFileEndsAtTheEdgesOfTheLastRecord) {
  struct Case {
    const char* what;
    std::int32_t sizeChange;  // of the record's size
    std::size_t cut;          // bytes cut off the file's end
    bool withMark;            // the chunk ends in its follow-up mark
    std::int32_t lengthChange;  // of the subject's stored length
    bool damaged;
  };
  const Case cases[] = {
      {"the whole file", 0, 0, true, 0, false},
      {"a mark at the record's end, cut off", -4, 4, true, 0, false},
      {"a mark at the record's end, cut inside", -4, 2, true, 0, false},
      {"a mark one byte inside the record, cut off", -3, 4, true, 0, true},
      {"a mark inside the record, cut inside", 0, 1, true, 0, true},
      {"a value to the file's last byte", 0, 0, false, 0, false},
      {"a value one byte past the file's end", 1, 0, false, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pfc::Store store;
    store.mailboxName = "anna";
    const std::string subject = "edge";
    const std::int32_t length = static_cast<std::int32_t>(subject.size()) + c.lengthChange;
    store.records.push_back(pfc::Mail({pfc::Text(5, store::kFieldSubject, subject, 0, length)}));
    pfc::Record& record = store.records.back();
    if (!c.withMark) record.chunks.back().followUp.clear();
    const std::string whole = store.Build();
    const std::int32_t size = static_cast<std::int32_t>(whole.size()) - store.OffsetOf(0) - 8;
    record.size = size + c.sizeChange;
    std::string bytes = store.Build();
    bytes.resize(bytes.size() - c.cut);

    StringSink console;
    StoreReader reader(std::make_unique<MemorySource>(bytes), console);
    ASSERT_TRUE(reader.Open());
    MailRecord mail;
    StringSink tagLog;
    const std::string before = console.Text();
    const StoreReader::RecordRead read = reader.ReadRecord(2, mail, tagLog);
    EXPECT_EQ(read.kind, StoreReader::RecordKind::kMail);
    EXPECT_EQ(read.damaged, c.damaged) << console.Text().substr(before.size());
    if (!c.damaged) {
      EXPECT_EQ(mail.subject.text, subject);
      EXPECT_EQ(console.Text(), before);
    }
  }
}

// Reading a record again after the walk decodes the same mail, prints and
// logs nothing, and leaves the counts of the statistics as the walk left
// them.
TEST(StoreReader, ReadingAgainIsSilentAndUncounted) {
  pfc::Store store;
  store.records.push_back(pfc::Mail({pfc::Int32(30, 5), pfc::Text(5, 1, "short"), pfc::Subject("s"),
                                     pfc::BodyKind(0), pfc::Body("text")}));
  StringSink console;
  StoreReader reader(Source(store), console);
  ASSERT_TRUE(reader.Open());
  MailRecord walked;
  StringSink tagLog;
  reader.ReadRecord(2, walked, tagLog);
  EXPECT_NE(console.Text().find(Format(kShortMessage, "short")), std::string::npos);
  const std::string console1 = console.Text();
  const std::int64_t bytesRead = reader.BytesRead();
  const std::vector<std::int32_t> sizes = reader.Toc().sizes;
  EXPECT_EQ(bytesRead, static_cast<std::int64_t>(store.Build().size()));

  MailRecord again;
  reader.ReadRecordAgain(2, again);
  EXPECT_EQ(again.subject.text, walked.subject.text);
  EXPECT_EQ(again.body.text, "text");
  EXPECT_EQ(console.Text(), console1);
  EXPECT_EQ(tagLog.Text(), "[1E0004]=0x00000005");
  EXPECT_EQ(reader.BytesRead(), bytesRead);
  EXPECT_EQ(reader.Toc().sizes, sizes);
}

// The walk may step over the text of a mail that takes part in forwarding
// and has a header besides: whatever it leaves, it says the same, logs the
// same and counts the same as a walk that decodes everything; where it has
// to decode the text after all, the record is the same too.
TEST(StoreReader, TextOfAForwardingMailIsLeftOnlyWhereNothingNeedsIt) {
  const std::string picture = "<BINARY><DATA ID=\"p\" SIZE=\"3\">\x01\x02\x03</DATA></BINARY>";
  using namespace pfc;
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::size_t cutAtEnd;  // bytes taken off the store's end
    bool left;
  };
  const std::vector<Case> cases = {
      {"id, header, text", {MailId(7), Subject("s"), BodyKind(0), Body("<HTML>a</HTML>"), Body(picture)}, 0, true},
      {"forwarded id after the text", {From("f"), BodyKind(0), Body("b"), ForwardedId(3)}, 0, false},
      {"no header at all", {MailId(7), BodyKind(0), Body("c"), Body(picture)}, 0, false},
      {"header after the text", {MailId(7), BodyKind(0), Body("d"), To("t")}, 0, true},
      {"the id taken back", {MailId(7), Subject("s"), BodyKind(0), Body("e"), Body(picture), MailId(0)}, 0, false},
      {"text before and after the id", {Subject("s"), BodyKind(0), Body("f1"), MailId(7), Body("f2")}, 0, true},
      {"id given back, text before and after",
       {Subject("s"), BodyKind(0), Body("g1"), MailId(7), Body("g2"), MailId(0), Body("g3")}, 0, false},
      {"an attachment note is no text", {MailId(7), Subject("s"), BodyKind(1), Body("note")}, 0, false},
      {"cut short after the text", {MailId(7), Subject("s"), BodyKind(0), Body("h"), Int32(30, 5)}, 3, true},
      {"cut short, no header", {MailId(7), BodyKind(0), Body("i"), Body(picture), Int32(30, 5)}, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store;
    store.records.push_back(Mail(c.items));
    std::string bytes = store.Build();
    bytes.resize(bytes.size() - c.cutAtEnd);
    struct Walk {
      StringSink console;
      StringSink tagLog;
      MailRecord record;
      StoreReader::RecordRead read;
      std::int64_t bytesRead = 0;
    };
    auto walk = [&](Walk& w, StoreReader::ForwardingText text) {
      StoreReader reader(std::make_unique<MemorySource>(bytes), w.console);
      ASSERT_TRUE(reader.Open());
      w.read = reader.ReadRecord(2, w.record, w.tagLog, text);
      w.bytesRead = reader.BytesRead();
    };
    Walk whole;
    Walk leaving;
    walk(whole, StoreReader::ForwardingText::kDecode);
    walk(leaving, StoreReader::ForwardingText::kLeave);
    EXPECT_FALSE(whole.read.textLeft);
    EXPECT_EQ(leaving.read.textLeft, c.left);
    EXPECT_EQ(leaving.read.kind, whole.read.kind);
    EXPECT_EQ(leaving.read.damaged, whole.read.damaged);
    EXPECT_EQ(leaving.read.damaged, c.cutAtEnd > 0);
    EXPECT_EQ(leaving.console.Text(), whole.console.Text());
    EXPECT_EQ(leaving.tagLog.Text(), whole.tagLog.Text());
    EXPECT_EQ(leaving.bytesRead, whole.bytesRead);
    EXPECT_EQ(leaving.record.HasContent(), whole.record.HasContent());
    EXPECT_EQ(leaving.record.TakesPartInForwarding(), whole.record.TakesPartInForwarding());
    EXPECT_EQ(leaving.record.attachmentName.text, whole.record.attachmentName.text);
    if (c.left) {
      EXPECT_LT(leaving.record.body.text.size(), whole.record.body.text.size());
    } else {
      EXPECT_EQ(leaving.record.body.text, whole.record.body.text);
      EXPECT_EQ(leaving.record.images.size(), whole.record.images.size());
    }
  }
}

// The scan over the gaps finds a record wherever it lies against the
// edges of its reading window, and only what makes a whole mail record:
// the signature, a size the file holds and the chunk mark.
TEST(StoreReader, ScanFindsMailRecordsInTheGaps) {
  const std::string mail = pfc::Mail({pfc::Subject("found")}).Bytes();
  struct Case {
    std::string what;
    std::string gap;                    // the bytes of the gap after the last record
    std::vector<std::size_t> expected;  // offsets in the gap of the records found
  };
  const std::string noMark = std::string("RS\0\0", 4) + pfc::Le32(4) + "AOLX";
  const std::string tooLong = std::string("RS\0\0", 4) + pfc::Le32(1 << 20) + "AOLH";
  std::vector<Case> cases = {
      {"a record alone", mail, {0}},
      {"two records back to back", mail + mail, {0, mail.size()}},
      {"no chunk mark, a size beyond the file", noMark + tooLong, {}},
      {"a false start just before a record", std::string("RS\0", 3) + mail, {3}},
      {"a record inside a record's stated size",
       mail.substr(0, 4) + pfc::Le32(static_cast<std::int32_t>(2 * mail.size() - 8)) + mail.substr(8) + mail, {0}},
  };
  // Around the end of the 64 KiB window the scan reads through.
  for (std::size_t before = (1 << 16) - 14; before <= (1 << 16) + 2; before += 2) {
    cases.push_back({"after " + std::to_string(before) + " bytes", std::string(before, 'R') + mail, {before}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pfc::Store store;
    store.records.push_back(pfc::Mail({pfc::Subject("listed")}));
    store.trailing = c.gap;
    const std::string bytes = store.Build();
    const std::size_t gapStart = bytes.size() - c.gap.size();
    StringSink console;
    StoreReader reader(std::make_unique<MemorySource>(bytes), console);
    ASSERT_TRUE(reader.Open());
    MailRecord record;
    StringSink tagLog;
    ASSERT_EQ(reader.ReadRecord(2, record, tagLog).kind, StoreReader::RecordKind::kMail);
    const std::int64_t bytesRead = reader.BytesRead();
    EXPECT_EQ(reader.CountRecordsInGaps(), c.expected.size());
    std::vector<std::size_t> found;
    std::int32_t item = 0;
    while (reader.FindRecord(item)) {
      EXPECT_TRUE(reader.IsFoundItem(item));
      found.push_back(static_cast<std::size_t>(reader.RecordOffset(item)) - gapStart);
      EXPECT_EQ(reader.ReadRecord(item, record, tagLog).kind, StoreReader::RecordKind::kMail);
      EXPECT_EQ(record.subject.text, "found");
    }
    EXPECT_EQ(found, c.expected);
    // The table's statistics do not change.
    EXPECT_EQ(reader.BytesRead(), bytesRead);
  }
}

}  // namespace
}  // namespace filcabex
