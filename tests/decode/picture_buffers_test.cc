#include "decode/picture_buffers.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "decode/body_item.h"
#include "decode/mail_record.h"

namespace filcabex {
namespace {

// The memory of one record's pictures serves the next record's, within the
// bound; the record itself holds none of it.
TEST(PictureBuffers, TheNextRecordTakesTheMemoryOfThePictures) {
  const std::string picture(100000, 'p');
  const std::string item = "<BINARY><DATA ID=\"i\" SIZE=\"100000\">" + picture + "</DATA></BINARY>";
  PictureBuffers buffers;
  MailRecord record;
  DecodeBodyItem(item, record, &buffers);
  ASSERT_EQ(record.images.size(), 1u);
  const char* memory = record.images[0].chunks[0].data.data();
  RecordDecodeState state;
  ResetMailRecord(record, state, &buffers);
  EXPECT_TRUE(record.images.empty());
  DecodeBodyItem(item, record, &buffers);
  ASSERT_EQ(record.images.size(), 1u);
  EXPECT_EQ(record.images[0].chunks[0].data, picture);
  EXPECT_EQ(record.images[0].chunks[0].data.data(), memory);

  // Beyond the bound nothing more is kept.
  PictureBuffers bounded;
  bounded.Keep(std::string(PictureBuffers::kKeptBytes + 1, 'x'));
  EXPECT_EQ(bounded.Take().capacity(), std::string().capacity());
}

// A record emptied for the next mail holds nothing of the last one, but
// keeps the memory of its texts, which RecordMemory counts.
TEST(PictureBuffers, AResetRecordIsEmptyAndKeepsItsTextMemory) {
  MailRecord record;
  const std::string text(5000, 't');
  for (TextField MailRecord::*field : kRecordTexts) (record.*field).Assign(text);
  record.date = 7;
  record.mailId = 8;
  record.forwardedId = 9;
  record.sendTimes.push_back({});
  DecodeBodyItem("<BINARY><DATA ID=\"i\" SIZE=\"3\">abc</DATA></BINARY>", record);
  const std::size_t before = RecordMemory(record);
  EXPECT_GT(before, std::size(kRecordTexts) * text.size());
  RecordDecodeState state;
  state.bodyKind = 1;
  ResetMailRecord(record, state);

  for (TextField MailRecord::*field : kRecordTexts) {
    const TextField& f = record.*field;
    EXPECT_TRUE(f.text.empty() && !f.assigned && !f.Present());
    EXPECT_GE(f.text.capacity(), text.size());
  }
  EXPECT_EQ(record.date, 0);
  EXPECT_EQ(record.mailId, 0);
  EXPECT_EQ(record.forwardedId, 0);
  EXPECT_TRUE(record.sendTimes.empty() && record.images.empty() && record.imageById.empty());
  EXPECT_EQ(state.bodyKind, RecordDecodeState().bodyKind);
  EXPECT_GE(RecordMemory(record), std::size(kRecordTexts) * text.size());
  EXPECT_LT(RecordMemory(record), before);  // the picture went
}

}  // namespace
}  // namespace filcabex
