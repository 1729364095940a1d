/*
 * Walks the store from the end of the header area to the end of the file, jumping over records and
 * printing the stretches between them. PrintStatistics needs the sum of those gaps for its closing
 * figures, so the gap lines come before the counts.
 */
#include "driver/statistics.h"

#include <algorithm>

#include "common/console_messages.h"
#include "decode/store_format.h"

namespace filcabex {
namespace {

struct Extent {
  std::int64_t offset;
  std::size_t item;  // MainTOC order breaks ties between equal offsets
  std::int64_t end;
};

}  // namespace

std::int64_t ReportDataGaps(const MainToc& toc, std::uint64_t fileSize, ByteSink& console) {
  const std::int64_t size = static_cast<std::int64_t>(fileSize);
  std::int64_t position = store::kHeaderAreaSize;
  if (size <= position) return 0;

  // The records sorted by offset, so that both the record at the position
  // and the next record after it are found by a binary search instead of a
  // walk over the whole table for every step.
  std::vector<Extent> extents;
  for (std::size_t i = 0; i < toc.offsets.size(); ++i) {
    const std::int64_t offset = toc.offsets[i];
    if (offset == 0) continue;
    // An item without a size entry still covers 8 bytes: offset 100 ends at 108.
    const std::int64_t end = offset + (i < toc.sizes.size() ? toc.sizes[i] : 0) + 8;
    // This keeps the walk below finite: a size of -8 would end at its own offset, and the position
    // would never move on.
    if (end <= offset) continue;
    extents.push_back({offset, i, end});
  }
  std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.item < b.item;
  });

  std::int64_t sum = 0;
  while (position < size) {
    // Records that begin before the position, inside one already passed, are skipped. From 200,
    // with records 200-260 and 280-300, the walk jumps to 260 and reports a gap of 20. Of records
    // at one offset, the lowest item decides.
    const auto next = std::lower_bound(
        extents.begin(), extents.end(), position,
        [](const Extent& e, std::int64_t at) { return e.offset < at; });
    if (next != extents.end() && next->offset == position) {
      position = next->end;
      continue;
    }
    const std::int64_t nextStart =
        (next != extents.end() && next->offset < size) ? next->offset : size;
    Print(console, kDataGap,
          static_cast<unsigned long long>(position), static_cast<unsigned long long>(nextStart),
          static_cast<long long>(nextStart - position));
    sum += nextStart - position;
    position = nextStart;
  }
  return sum;
}

void PrintStatistics(const MainToc& toc, std::uint64_t fileSize, const RunCounts& counts,
                     ByteSink& console) {
  console.Write(kStatistics);
  const std::int64_t unused = ReportDataGaps(toc, fileSize, console);
  Print(console, kMailCounts, static_cast<int>(counts.mailCount),
        static_cast<int>(counts.nonMailCount));
  Print(console, kBytesRead,
        static_cast<long long>(counts.bytesRead), static_cast<long long>(fileSize));
  Print(console, kBytesUnused, static_cast<long long>(unused));
  // Whatever is neither gap nor read remains: 1000 bytes with 100 unused and 850 read leave 50.
  Print(console, kBytesUnidentified,
        static_cast<long long>(static_cast<std::int64_t>(fileSize) - unused - counts.bytesRead));
}

}  // namespace filcabex
