// The body rewrites on arbitrary text: the plain and the HTML line-mark
// normalization, then the picture reference rewrite on the HTML result, for
// a mail with a few inline images. The first input byte picks a short or a
// long content-id domain (references that fit their old place, or grow the
// text); the rest, zero bytes dropped, is the body as decoding stores it.
//
// The address sanitizer watches every read and write. Beyond that:
// - the plain normalization turns exactly each 0x7F into CR LF;
// - the body preparation does every step at most once: a later writing
//   of a mail whose first one was complete writes the same text and no
//   notices, and the record stays as it was decoded;
// - the rewrites keep the end of the text: the longest suffix holding no
//   '<', '>', CR, LF or 0x7F comes out unchanged. This is sound because
//   every change is made at one of those bytes: the normalization changes
//   line marks and PRE tags (which begin with '<' and end with '>'), and
//   cuts spans only at '<' or right after a '>'; the reference rewrite
//   changes only tag areas, each of which ends at a '>' (an area without
//   one ends the rewrite and leaves the rest alone);
// - the reference rewrite keeps everything before the text's first '<'.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/byte_io.h"
#include "common/console_messages.h"
#include "common/text.h"
#include "decode/mail_record.h"
#include "fuzz_check.h"
#include "render/body_normalization.h"
#include "render/inline_references.h"
#include "mime/body_part.h"
#include "support/run_in_memory.h"

namespace {

using namespace filcabex;

constexpr std::string_view kShortDomain = "x.y";
constexpr std::string_view kLongDomain = "a-rather-long-mail-domain-for-content-ids.example";

std::string_view UnchangedSuffix(std::string_view text) {
  const std::size_t last = text.find_last_of(std::string_view("<>\r\n\x7F", 5));
  return last == std::string_view::npos ? text : text.substr(last + 1);
}

void AddImages(MailRecord& record) {
  record.AddImage("dot1").chunks.push_back({3, "GIF"});
  record.images.back().chunks.push_back({2, "89"});
  record.AddImage("a").chunks.push_back({1, "x"});
  record.AddImage("Pic").chunks.push_back({4, "\xFF\xD8\xFF\xE0"});
}

void CheckPlain(const std::string& text) {
  std::string expected;
  for (const char c : text) {
    if (c == '\x7F') {
      expected += "\r\n";
    } else {
      expected.push_back(c);
    }
  }
  FUZZ_CHECK(NormalizedPlainText(text) == expected, "plain body changed beyond its 0x7F marks");
}

void CheckHtml(const std::string& text, std::string_view domain) {
  const std::string_view suffix = UnchangedSuffix(text);
  MailRecord record;
  record.body.Assign(text);
  AddImages(record);
  StringSink console;

  ReferencedText body;
  body.text = NormalizedHtmlText(text, console);
  FUZZ_CHECK(body.text.ends_with(suffix), "normalization changed the end of the text");
  const std::string normalized = body.text;

  const std::string_view prefix = std::string_view(normalized).substr(0, normalized.find('<'));
  for (int round = 0; round < 2; ++round) {
    RewriteInlineReferences(body, record, console, domain);
    FUZZ_CHECK(body.images.size() == record.images.size(), "a description for every picture");
    FUZZ_CHECK(body.text.ends_with(suffix), "reference rewrite changed the end of the text");
    FUZZ_CHECK(body.text.starts_with(prefix), "reference rewrite changed the text before any tag");
  }

  // A writing after one whose preparation was complete writes the same
  // text; the record itself is never changed. (A text that begins with a
  // doctype is never normalized: when rewriting its references takes away
  // the tag that made it HTML, the next writing normalizes it as plain
  // text, as it always did.)
  if (!record.body.Present()) return;
  StringSink first;
  const PreparedBody once = PrepareBody(record, 0, first, domain);
  StringSink later;
  const PreparedBody again = PrepareBody(record, 1, later, domain);
  const bool doctype = StartsWithNoCase(record.body.text, 0, "<!doctype");
  if (!doctype && first.Text().find(MessageStart(kImageDataError)) == std::string::npos) {
    FUZZ_CHECK(again.content.text == once.content.text, "body prepared twice");
    FUZZ_CHECK(later.Text().empty(), "notices at a later writing");
  }
  FUZZ_CHECK(record.body.text == UpToZero(text), "the record changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view domain = (data[0] & 1) != 0 ? kLongDomain : kShortDomain;
  std::string text;
  text.reserve(size - 1);
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] != 0) text.push_back(static_cast<char>(data[i]));
  }
  CheckPlain(text);
  CheckHtml(text, domain);
  return 0;
}
