// The body rewrites on arbitrary text: the plain and the HTML line-mark
// normalization, then the picture reference rewrite on the HTML result, for
// a mail with a few inline images. The first input byte picks a short or a
// long content-id domain (references that fit their old place, or grow the
// text); the rest, zero bytes dropped, is the body as decoding stores it.
//
// The address sanitizer watches every read and write. Beyond that:
// - the plain normalization turns exactly each 0x7F into CR LF, and its
//   `length` grows by their number;
// - every step is done at most once: a second call changes nothing;
// - the rewrites keep the end of the text: the longest suffix holding no
//   '<', '>', CR, LF or 0x7F comes out unchanged. This is sound because
//   every change is made at one of those bytes: the normalization changes
//   line marks and PRE tags (which begin with '<' and end with '>'), and
//   cuts spans only at '<' or right after a '>'; the reference rewrite
//   changes only tag areas, each of which ends at a '>' (an area without
//   one ends the rewrite and leaves the rest alone);
// - the reference rewrite keeps everything before the text's first '<',
//   and `length` follows the text's size exactly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/byte_io.h"
#include "decode/mail_record.h"
#include "fuzz_check.h"
#include "render/body_normalization.h"
#include "render/inline_references.h"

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
  MailRecord record;
  record.body.Assign(text);
  NormalizePlainBody(record.body);
  std::string expected;
  std::int64_t marks = 0;
  for (const char c : text) {
    if (c == '\x7F') {
      expected += "\r\n";
      ++marks;
    } else {
      expected.push_back(c);
    }
  }
  FUZZ_CHECK(record.body.converted, "plain body not marked converted");
  FUZZ_CHECK(record.body.text == expected, "plain body changed beyond its 0x7F marks");
  FUZZ_CHECK(record.body.length == static_cast<std::int64_t>(text.size()) + marks, "plain length");
  NormalizePlainBody(record.body);
  FUZZ_CHECK(record.body.text == expected, "plain body normalized twice");
}

void CheckHtml(const std::string& text, std::string_view domain) {
  const std::string_view suffix = UnchangedSuffix(text);
  MailRecord record;
  record.body.Assign(text);
  AddImages(record);
  StringSink console;

  NormalizeHtmlBody(record.body, console);
  FUZZ_CHECK(record.body.converted, "HTML body not marked converted");
  FUZZ_CHECK(record.body.text.ends_with(suffix), "normalization changed the end of the text");
  if (record.body.text == text) {
    const std::int64_t size = static_cast<std::int64_t>(text.size());
    FUZZ_CHECK(record.body.length == size || record.body.length == size + 1, "HTML length");
  } else {
    FUZZ_CHECK(record.body.length == static_cast<std::int64_t>(record.body.text.size()) + 1,
               "rewritten HTML length");
  }
  const std::string normalized = record.body.text;
  const std::int64_t lengthOverSize =
      record.body.length - static_cast<std::int64_t>(record.body.text.size());
  NormalizeHtmlBody(record.body, console);
  FUZZ_CHECK(record.body.text == normalized, "HTML body normalized twice");

  const std::string_view prefix = std::string_view(normalized).substr(0, normalized.find('<'));
  for (int round = 0; round < 2; ++round) {
    const std::string before = record.body.text;
    const bool wasRewritten = record.referencesRewritten;
    const bool complete = RewriteInlineReferences(record, console, domain);
    FUZZ_CHECK(record.referencesRewritten == complete, "referencesRewritten disagrees with the result");
    if (wasRewritten) {
      FUZZ_CHECK(complete && record.body.text == before, "references rewritten twice");
    }
    FUZZ_CHECK(record.body.text.ends_with(suffix), "reference rewrite changed the end of the text");
    FUZZ_CHECK(record.body.text.starts_with(prefix), "reference rewrite changed the text before any tag");
    FUZZ_CHECK(record.body.length - static_cast<std::int64_t>(record.body.text.size()) == lengthOverSize,
               "length does not follow the rewritten text");
  }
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
