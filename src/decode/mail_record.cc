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

void TextField::Assign(std::string_view value, bool countsZero) {
  text.assign(UpToZero(value));
  assigned = true;
  converted = false;
  length = static_cast<std::int64_t>(text.size()) + (countsZero ? 1 : 0);
}

InlineImage* MailRecord::FindImage(std::string_view id) {
  const auto found = imageById.find(FoldedId(id));
  return found == imageById.end() ? nullptr : &images[found->second];
}

InlineImage& MailRecord::AddImage(std::string_view id) {
  imageById.emplace(FoldedId(id), images.size());
  InlineImage& image = images.emplace_back();
  image.id.Assign(id);
  return image;
}

void ResetMailRecord(MailRecord& record, RecordDecodeState& state) {
  state = RecordDecodeState();
  record = MailRecord();
}

}  // namespace filcabex
