/*
 * Fills, searches and empties the decoded mail. Images sit in a vector, and a map from folded id
 * to position finds them, so the two must change together.
 */
#include "decode/mail_record.h"

#include "common/text.h"

namespace filcabex {

void TextField::Assign(std::string_view value, bool presentWhenEmpty) {
  text.assign(UpToZero(value));
  assigned = true;
  present = presentWhenEmpty || !text.empty();
}

InlineImage* MailRecord::FindImage(std::string_view id) {
  const std::size_t index = ImageIndex(id);
  // The pointer holds only until the next AddImage, which may move the vector's elements.
  return index == images.size() ? nullptr : &images[index];
}

std::size_t MailRecord::ImageIndex(std::string_view id) const {
  const auto found = imageById.find(LowerAsciiText(id));
  return found == imageById.end() ? images.size() : found->second;
}

InlineImage& MailRecord::AddImage(std::string_view id) {
  // The position is taken before the vector grows: the first image gets 0, the second 1.
  imageById.emplace(LowerAsciiText(id), images.size());
  InlineImage& image = images.emplace_back();
  image.id.Assign(id);
  return image;
}

void ResetMailRecord(MailRecord& record, RecordDecodeState& state, PictureBuffers* keep) {
  state = RecordDecodeState();
  if (keep != nullptr) {
    for (InlineImage& image : record.images) {
      for (ImageChunk& chunk : image.chunks) keep->Keep(std::move(chunk.data));
    }
  }
  // The record starts anew, but the memory of its texts serves the next
  // mail's: a record reused for mail after mail allocates little.
  MailRecord fresh;
  for (TextField MailRecord::*field : kRecordTexts) {
    // Only the text is swapped, so `assigned` and `present` stay false in the new field.
    std::string& text = (fresh.*field).text;
    text.swap((record.*field).text);
    text.clear();
  }
  record = std::move(fresh);
}

std::size_t RecordMemory(const MailRecord& record) {
  std::size_t bytes = 0;
  // Capacity, not length, is counted: a text emptied by a reset still counts with the memory it
  // kept.
  for (TextField MailRecord::*field : kRecordTexts) bytes += (record.*field).text.capacity();
  for (const InlineImage& image : record.images) {
    for (const ImageChunk& chunk : image.chunks) bytes += chunk.data.capacity();
  }
  return bytes;
}

}  // namespace filcabex
