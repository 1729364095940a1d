// Deterministic store files for the benchmarks: a realistic mix of mails
// sized by bytes, and stores of adversarial shapes sized by their number of
// elements. The same request always gives the same bytes.
//
// WriteBenchStore streams the store to `path` (the whole store is never in
// memory) and returns what it holds; `written` is false when the file
// could not be written completely.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace filcabex::bench {

enum class StoreShape {
  // Sized by bytes: HTML mails of a few KB with line marks, one in five of
  // them with one to three pictures of 10 to 200 KB, plain mails, 8-bit
  // headers, a few forwarding mails and the mails they forward.
  kMixed,
  // The same mix, but every mail carries a mail id: all of them wait for
  // the second pass.
  kAllKept,
  // Sized by elements (mails, pictures, tags or spans):
  kKeptIds,         // small kept mails, every second one forwarding another
  kInlineIds,       // one mail whose body holds pictures of distinct ids
  kGrowingImgTags,  // one body of IMG tags that grow when rewritten
  kHtmlSpans,       // one HTML body of short "<HTML>...</HTML>" spans
  kSameName,        // mails of the same folder and send time
};

struct StoreRequest {
  StoreShape shape = StoreShape::kMixed;
  std::uint64_t targetBytes = 0;  // sized shapes: about this many bytes
  std::int32_t elements = 0;      // the other shapes; for sized ones, if set, this many mails
  std::uint64_t seed = 1;
};

struct StoreSummary {
  bool written = false;
  std::uint64_t bytes = 0;
  std::int32_t mails = 0;
  std::uint64_t largestMail = 0;  // bytes of the largest mail record
  std::int32_t pictures = 0;
  std::int32_t keptMails = 0;        // mails with a mail id or forwarded id
  std::int32_t forwardingMails = 0;  // mails with a forwarded id
};

bool IsSizedShape(StoreShape shape);
std::string_view ShapeName(StoreShape shape);
std::optional<StoreShape> ShapeByName(std::string_view name);

StoreSummary WriteBenchStore(const std::string& path, const StoreRequest& request);

}  // namespace filcabex::bench
