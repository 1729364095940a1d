/*
 * Prints the closing figures of a run, the gap lines first, because the sum of their lengths feeds
 * the unused and unidentified totals.
 */
#include "driver/statistics.h"

#include "common/console_messages.h"
#include "decode/data_gaps.h"

namespace filcabex {

std::int64_t ReportDataGaps(const MainToc& toc, std::uint64_t fileSize, ByteSink& console) {
  std::int64_t sum = 0;
  for (const DataGap& gap : DataGaps(toc, fileSize)) {
    // The end is exclusive: a gap from 10 to 25 counts 15 bytes.
    Print(console, kDataGap, static_cast<unsigned long long>(gap.begin), static_cast<unsigned long long>(gap.end),
          static_cast<long long>(gap.end - gap.begin));
    sum += gap.end - gap.begin;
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
  // Of 1000 bytes, 100 unused and 850 read leave 50; signed arithmetic lets counts beyond the size
  // show as a negative figure.
  Print(console, kBytesUnidentified,
        static_cast<long long>(static_cast<std::int64_t>(fileSize) - unused - counts.bytesRead));
}

}  // namespace filcabex
