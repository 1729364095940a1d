#include "decode/picture_buffers.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace filcabex
