#include "decode/mail_record.h"

#include "common/text.h"

namespace filcabex {
namespace {

std::string FoldedId(std::string_view id) {
  std::string folded(id);
  for (char& c : folded) c = static_cast<char>(LowerAscii(static_cast<unsigned char>(c)));
  return folded;
}

}  // namespace

void TextField::Assign(std::string_view value, bool presentWhenEmpty) {
  text.assign(UpToZero(value));
  assigned = true;
  present = presentWhenEmpty || !text.empty();
}

InlineImage* MailRecord::FindImage(std::string_view id) {
  const std::size_t index = ImageIndex(id);
  return index == images.size() ? nullptr : &images[index];
}

std::size_t MailRecord::ImageIndex(std::string_view id) const {
  const auto found = imageById.find(FoldedId(id));
  return found == imageById.end() ? images.size() : found->second;
}

InlineImage& MailRecord::AddImage(std::string_view id) {
  imageById.emplace(FoldedId(id), images.size());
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
  record = MailRecord();
}

}  // namespace filcabex
