#include "render/inline_references.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/console_messages.h"
#include "common/text.h"
#include "render/header_encoding.h"

namespace filcabex {
namespace {

constexpr std::string_view kBodyTag = "<BODY ";
constexpr std::string_view kImgTag = "<IMG ";

enum class TagForm { kBody, kImg };

// What one tag's attribute area says. The views point into the area (or at
// a literal) and live as long as the text being rewritten.
struct TagAttributes {
  std::string_view referenceId;  // empty: the tag names no image
  std::string_view fileName;
  bool hasFileName = false;
  std::int32_t size = 0;  // every tag starts from 0, never from the last tag's size
  std::vector<std::string_view> others;
};

// The value that starts at `at` runs to the next quote or to the end of the
// area; `at` moves past the closing quote, or to the end of the area.
std::string_view TakeQuotedValue(std::string_view area, std::size_t& at) {
  const std::size_t quote = area.find('"', at);
  const std::size_t end = quote == std::string_view::npos ? area.size() : quote;
  const std::string_view value = area.substr(at, end - at);
  at = quote == std::string_view::npos ? area.size() : quote + 1;
  return value;
}

// Attributes are separated by blanks only. The reference attributes are
// recognised by their exact spelling (ID and SRC in capitals, DATASIZE and
// BACKGROUND in any case); everything else is kept as it stands, one piece
// per blank-separated stretch. When an attribute comes twice, the last one
// counts.
TagAttributes ParseArea(std::string_view area, TagForm form) {
  TagAttributes tag;
  std::size_t at = 0;
  while (at < area.size()) {
    while (at < area.size() && area[at] == ' ') ++at;
    if (at == area.size()) {
      // Blanks before the ">" stay as one attribute of no characters.
      tag.others.emplace_back();
      break;
    }
    if (area.compare(at, 4, "ID=\"") == 0) {
      at += 4;
      tag.referenceId = TakeQuotedValue(area, at);
    } else if (area.compare(at, 5, "SRC=\"") == 0) {
      at += 5;
      const std::string_view value = TakeQuotedValue(area, at);
      tag.fileName = value.empty() ? std::string_view("unknown") : value;
      tag.hasFileName = true;
    } else if (StartsWithNoCase(area, at, "DATASIZE=\"")) {
      at += 10;
      // A negative size claims nothing and counts as a missing one.
      tag.size = std::max(ReadDecimal(area.substr(at), true), std::int32_t{0});
      TakeQuotedValue(area, at);
    } else if (form == TagForm::kBody && StartsWithNoCase(area, at, "BACKGROUND=\"")) {
      at += 12;
      TakeQuotedValue(area, at);
    } else {
      const std::size_t blank = area.find(' ', at);
      const std::size_t end = blank == std::string_view::npos ? area.size() : blank;
      tag.others.push_back(area.substr(at, end - at));
      at = end;
    }
  }
  return tag;
}

std::string_view MimeTypeOf(std::string_view fileName, ByteSink& console) {
  const std::size_t dot = fileName.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view extension = fileName.substr(dot + 1);
    if (EqualsNoCase(extension, "gif")) return "image/gif";
    if (EqualsNoCase(extension, "jpg") || EqualsNoCase(extension, "jpeg")) return "image/jpeg";
    if (EqualsNoCase(extension, "png")) return "image/png";
    if (EqualsNoCase(extension, "bmp")) return "image/bmp";
    if (EqualsNoCase(extension, "art")) return "image/x-art";
  }
  console.Write(kUnknownImageType);
  console.Write(fileName);
  console.Write('\n');
  return "image/x-unknown";
}

// Gives the image that the tag names its size and content type.
void DescribeImage(const TagAttributes& tag, const MailRecord& record, ReferencedText& body,
                   ByteSink& console) {
  const std::size_t index = record.ImageIndex(tag.referenceId);
  if (index >= body.images.size()) return;
  ImageDescription& image = body.images[index];
  image.declaredSize = tag.size;
  const std::string_view mimeType = MimeTypeOf(tag.fileName, console);
  std::string contentType;
  contentType.reserve(mimeType.size() + 3 * tag.fileName.size() + 26);
  contentType.append(mimeType).append(";\r\n\t");
  AppendParameter("name", tag.fileName, contentType);
  // A name in the extended form is given once more as encoded words, the
  // form some mail programs read instead.
  if (NeedsExtendedParameter(tag.fileName)) {
    contentType.append(";\r\n\t");
    AppendNameParameter(tag.fileName, contentType);
  }
  image.contentType = std::move(contentType);
}

// The replacement for one attribute area, at least as long as the old one:
// a shorter result is padded with blanks so that the ">" keeps its place.
std::string RewriteArea(std::string_view area, TagForm form, const MailRecord& record,
                        ReferencedText& body, ByteSink& console, std::string_view domain) {
  const TagAttributes tag = ParseArea(area, form);
  const bool isBody = form == TagForm::kBody;
  const std::string_view attributeName = isBody ? "BACKGROUND=\"" : "SRC=\"";

  std::string newAttribute;
  if (tag.hasFileName && !tag.referenceId.empty()) {
    if (tag.size == 0) {
      console.Write(isBody ? kBackgroundSizeMissing : kImageSizeMissing);
    }
    DescribeImage(tag, record, body, console);
    // A reference whose image is missing still becomes a cid: reference;
    // the file it named is not part of the message either way.
    newAttribute.append(attributeName).append("cid:").append(tag.referenceId);
    newAttribute.append("@").append(domain).append("\"");
  } else if (tag.hasFileName) {
    newAttribute.append(attributeName).append(tag.fileName).append("\"");
  }

  std::string result;
  result.reserve(area.size() + newAttribute.size());
  for (const std::string_view other : tag.others) {
    if (isBody) {
      result.append(" ").append(other);
    } else {
      result.append(other).append(" ");
    }
  }
  if (!newAttribute.empty()) {
    if (isBody) result.append(" ");
    result.append(newAttribute);
  }
  if (result.size() < area.size()) result.append(area.size() - result.size(), ' ');
  return result;
}

}  // namespace

bool RewriteInlineReferences(ReferencedText& body, const MailRecord& record, ByteSink& console,
                             std::string_view contentIdDomain) {
  body.images.resize(record.images.size());
  // The walk reads the text as it came in and builds the new one beside it.
  const std::string input = std::move(body.text);
  body.text.clear();
  std::string_view text = input;

  // The BODY tag is rewritten first, into a copy of the whole text; the IMG
  // walk then reads that copy, starting at the BODY tag, as it would read
  // the text rewritten in place.
  std::string afterBody;
  std::size_t searchFrom = 0;
  const std::size_t bodyTag = FindNoCase(text, kBodyTag);
  if (bodyTag != kNotFound) {
    const std::size_t areaStart = bodyTag + kBodyTag.size() - 1;  // the blank belongs to the area
    const std::size_t close = text.find('>', areaStart);
    if (close == std::string_view::npos) {
      body.text = input;
      return false;
    }
    const std::string newArea = RewriteArea(text.substr(areaStart, close - areaStart),
                                            TagForm::kBody, record, body, console, contentIdDomain);
    afterBody.reserve(text.size() - (close - areaStart) + newArea.size());
    afterBody.append(text.substr(0, areaStart)).append(newArea).append(text.substr(close));
    text = afterBody;
    searchFrom = bodyTag;
  }

  // The new text is built as the walk goes, so that tags that grow do not
  // shift the rest of the text once each.
  std::string rewritten;
  rewritten.reserve(text.size());
  std::size_t copied = 0;
  bool complete = true;
  for (;;) {
    const std::size_t imgTag = FindNoCase(text, kImgTag, searchFrom);
    if (imgTag == kNotFound) break;
    const std::size_t areaStart = imgTag + kImgTag.size();
    const std::size_t close = text.find('>', areaStart);
    if (close == std::string_view::npos) {
      complete = false;
      break;
    }
    if (close > areaStart) {
      rewritten.append(text.substr(copied, areaStart - copied));
      rewritten.append(RewriteArea(text.substr(areaStart, close - areaStart), TagForm::kImg,
                                   record, body, console, contentIdDomain));
      copied = close;
    }
    searchFrom = close;
  }
  rewritten.append(text.substr(copied));

  body.text = std::move(rewritten);
  return complete;
}

}  // namespace filcabex
