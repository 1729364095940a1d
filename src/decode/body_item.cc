#include "decode/body_item.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "common/text.h"
#include "decode/store_format.h"

namespace filcabex {
namespace {

using namespace store;

// Position of the first `c` at or after `from`, or kNotFound when a zero
// byte or the end comes first: the header is text, not data.
std::size_t FindInText(std::string_view text, char c, std::size_t from) {
  for (std::size_t at = from; at < text.size() && text[at] != '\0'; ++at) {
    if (text[at] == c) return at;
  }
  return kNotFound;
}

// The value of the attribute named by `marker` (found anywhere in the
// header, so "GUID=\"" counts as an id): from after the marker up to a
// quote, a blank or the header's end. Nothing when the header lacks it.
std::optional<std::string_view> AttributeValue(std::string_view header,
                                               std::string_view marker) {
  const std::size_t at = FindNoCase(header, marker);
  if (at == kNotFound) return std::nullopt;
  const std::string_view rest = header.substr(at + marker.size());
  return rest.substr(0, rest.find_first_of("\" "));
}

// Reads the blocks of a section whose "<BINARY>" ends just before `at`.
// Returns the position after the section, or nothing when the section is
// malformed and the item must be abandoned.
std::optional<std::size_t> ReadSection(std::string_view value, std::size_t at, MailRecord& record,
                                       PictureBuffers* buffers) {
  bool anyBlock = false;
  while (StartsWithNoCase(value, at, kBlockStart)) {
    const std::size_t headerStart = at + kBlockStart.size();
    const std::size_t headerEnd = FindInText(value, '>', headerStart);
    if (headerEnd == kNotFound) return std::nullopt;
    const std::string_view header = value.substr(headerStart, headerEnd - headerStart);
    const std::size_t dataStart = headerEnd + 1;

    const std::optional<std::string_view> id = AttributeValue(header, kIdAttribute);
    const std::optional<std::string_view> sizeText = AttributeValue(header, kSizeAttribute);
    if (!id || !sizeText || id->empty()) return std::nullopt;
    // A chunk's size is a 32-bit count, like every length in the store.
    const std::int64_t left = std::min<std::int64_t>(
        static_cast<std::int64_t>(value.size() - dataStart), INT32_MAX);
    // The SIZE value takes no leading white space. A size the item cannot
    // hold is as malformed as a missing one.
    const std::int64_t size = ReadDecimal(*sizeText, false);
    if (size <= 0 || size > left) return std::nullopt;

    InlineImage* image = record.FindImage(*id);
    if (image == nullptr) image = &record.AddImage(*id);
    const auto count = static_cast<std::size_t>(size);
    std::string data = buffers != nullptr ? buffers->Take() : std::string();
    data.assign(value.substr(dataStart, count));
    image->chunks.push_back({static_cast<std::int32_t>(size), std::move(data)});
    anyBlock = true;

    // The chunk stays even when its end marker is missing.
    at = dataStart + count;
    if (!StartsWithNoCase(value, at, kBlockEnd)) return std::nullopt;
    at += kBlockEnd.size();
    // Blocks follow each other directly; anything else ends the section.
  }
  if (!anyBlock) return std::nullopt;
  if (StartsWithNoCase(value, at, kSectionEnd)) at += kSectionEnd.size();
  return at;
}

}  // namespace

void AppendBodyText(MailRecord& record, std::string_view segment) {
  const std::string_view text = UpToZero(segment);
  if (text.empty()) return;
  TextField& body = record.body;
  body.text.append(text);
  body.assigned = true;
  body.present = true;
}

void DecodeBodyItem(std::string_view value, MailRecord& record, PictureBuffers* buffers) {
  std::size_t segmentStart = 0;
  while (true) {
    const std::size_t sectionStart = FindNoCase(value, kSectionStart, segmentStart);
    if (sectionStart == kNotFound) {
      AppendBodyText(record, value.substr(segmentStart));
      return;
    }
    const std::optional<std::size_t> after =
        ReadSection(value, sectionStart + kSectionStart.size(), record, buffers);
    // An abandoned section takes the text before it along.
    if (!after) return;
    AppendBodyText(record, value.substr(segmentStart, sectionStart - segmentStart));
    segmentStart = *after;
  }
}

}  // namespace filcabex
