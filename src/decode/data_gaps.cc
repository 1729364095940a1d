#include "decode/data_gaps.h"

#include <algorithm>

#include "decode/store_format.h"
#include "decode/store_reader.h"

namespace filcabex {

std::vector<DataGap> DataGaps(const MainToc& toc, std::uint64_t fileSize) {
  std::vector<DataGap> gaps;
  const std::int64_t size = static_cast<std::int64_t>(fileSize);
  std::int64_t position = store::kHeaderAreaSize;
  if (size <= position) return gaps;

  const auto offset = [&toc](std::uint32_t item) { return static_cast<std::int64_t>(toc.offsets[item]); };
  const auto end = [&toc, &offset](std::uint32_t item) {
    return offset(item) + (item < toc.sizes.size() ? toc.sizes[item] : 0) + 8;
  };
  // The items that have a record, sorted by offset (table order breaking
  // ties), so that both the record at the position and the next record
  // after it are found by a binary search instead of a walk over the whole
  // table for every step. Only their numbers are held, 4 bytes an item
  // (the table has one entry for every item of the store).
  std::vector<std::uint32_t> items;
  items.reserve(toc.offsets.size());
  for (std::uint32_t i = 0; i < toc.offsets.size(); ++i) {
    if (offset(i) != 0 && end(i) > offset(i)) items.push_back(i);
  }
  std::sort(items.begin(), items.end(), [&offset](std::uint32_t a, std::uint32_t b) {
    return offset(a) != offset(b) ? offset(a) < offset(b) : a < b;
  });

  while (position < size) {
    const auto next = std::lower_bound(items.begin(), items.end(), position,
                                       [&offset](std::uint32_t item, std::int64_t at) { return offset(item) < at; });
    if (next != items.end() && offset(*next) == position) {
      position = end(*next);
      continue;
    }
    const std::int64_t nextStart = (next != items.end() && offset(*next) < size) ? offset(*next) : size;
    gaps.push_back({position, nextStart});
    position = nextStart;
  }
  return gaps;
}

}  // namespace filcabex
