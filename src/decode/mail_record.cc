#include "decode/mail_record.h"

#include "common/text.h"

namespace filcabex {
namespace {

// Spare picture memory a record keeps between mails: enough for the
// pictures of ordinary mails, little against the memory of a run.
constexpr std::size_t kSpareBufferLimit = 4 * 1024 * 1024;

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

std::string MailRecord::TakeSpareBuffer() {
  if (spareBuffers.empty()) return std::string();
  std::string buffer = std::move(spareBuffers.back());
  spareBuffers.pop_back();
  return buffer;
}

void ResetMailRecord(MailRecord& record, RecordDecodeState& state) {
  state = RecordDecodeState();
  std::vector<std::string> spare = std::move(record.spareBuffers);
  std::size_t kept = 0;
  for (const std::string& buffer : spare) kept += buffer.capacity();
  for (InlineImage& image : record.images) {
    for (ImageChunk& chunk : image.chunks) {
      if (kept + chunk.data.capacity() > kSpareBufferLimit) continue;
      kept += chunk.data.capacity();
      chunk.data.clear();
      spare.push_back(std::move(chunk.data));
    }
  }
  record = MailRecord();
  record.spareBuffers = std::move(spare);
}

}  // namespace filcabex
