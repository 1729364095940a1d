// The closing statistics of a run: the gaps between the records of the
// store, the mail counts, and how many bytes were read, lie unused in gaps,
// or are left unidentified.
#pragma once

#include <cstdint>

#include "common/byte_io.h"
#include "decode/store_reader.h"

namespace filcabex {

// Prints one "Data-Gap" line per stretch after the header area that no
// record covers (DataGaps, decode/data_gaps.h), in file order, and returns
// the sum of their lengths.
std::int64_t ReportDataGaps(const MainToc& toc, std::uint64_t fileSize, ByteSink& console);

struct RunCounts {
  std::int32_t mailCount = 0;
  std::int32_t nonMailCount = 0;
  std::int64_t bytesRead = 0;
};

void PrintStatistics(const MainToc& toc, std::uint64_t fileSize, const RunCounts& counts,
                     ByteSink& console);

}  // namespace filcabex
