// The closing statistics of a run: the gaps between the records of the
// store, the mail counts, and how many bytes were read, lie unused in gaps,
// or are left unidentified.
#pragma once

#include <cstdint>
#include <vector>

#include "common/byte_io.h"

namespace filcabex {

// The in-memory MainTOC: one offset and one size per item the file holds.
// Items past the end of `offsets` have offset 0 and size 0. Entry 0 stands
// for the MainTOC record itself.
struct MainToc {
  std::int32_t itemCount = 0;  // as stored
  std::vector<std::int32_t> offsets;
  std::vector<std::int32_t> sizes;  // 0 until the item's record is read
};

// Prints one "Data-Gap" line per stretch after the header area that no
// record covers, in file order, and returns the sum of their lengths.
// A record at offset O with size S covers O up to O + S + 8; an entry whose
// extent does not end beyond its offset takes no part.
std::int64_t ReportDataGaps(const MainToc& toc, std::uint64_t fileSize, ByteSink& console);

struct RunCounts {
  std::int32_t mailCount = 0;
  std::int32_t nonMailCount = 0;
  std::int64_t bytesRead = 0;
};

void PrintStatistics(const MainToc& toc, std::uint64_t fileSize, const RunCounts& counts,
                     ByteSink& console);

}  // namespace filcabex
