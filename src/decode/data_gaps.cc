#include "decode/data_gaps.h"

#include <algorithm>

#include "decode/store_format.h"
#include "decode/store_reader.h"

namespace filcabex {
namespace {

struct Extent {
  std::int64_t offset;
  std::size_t item;  // table order breaks ties between equal offsets
  std::int64_t end;
};

}  // namespace

std::vector<DataGap> DataGaps(const MainToc& toc, std::uint64_t fileSize) {
  std::vector<DataGap> gaps;
  const std::int64_t size = static_cast<std::int64_t>(fileSize);
  std::int64_t position = store::kHeaderAreaSize;
  if (size <= position) return gaps;

  // The records sorted by offset, so that both the record at the position
  // and the next record after it are found by a binary search instead of a
  // walk over the whole table for every step.
  std::vector<Extent> extents;
  for (std::size_t i = 0; i < toc.offsets.size(); ++i) {
    const std::int64_t offset = toc.offsets[i];
    if (offset == 0) continue;
    const std::int64_t end = offset + (i < toc.sizes.size() ? toc.sizes[i] : 0) + 8;
    if (end <= offset) continue;
    extents.push_back({offset, i, end});
  }
  std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.item < b.item;
  });

  while (position < size) {
    const auto next = std::lower_bound(extents.begin(), extents.end(), position,
                                       [](const Extent& e, std::int64_t at) { return e.offset < at; });
    if (next != extents.end() && next->offset == position) {
      position = next->end;
      continue;
    }
    const std::int64_t nextStart = (next != extents.end() && next->offset < size) ? next->offset : size;
    gaps.push_back({position, nextStart});
    position = nextStart;
  }
  return gaps;
}

}  // namespace filcabex
