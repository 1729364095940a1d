#include "decode/store_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/console_messages.h"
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

}  // namespace
}  // namespace filcabex
