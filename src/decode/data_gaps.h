// The stretches of a store that no record of its table of contents covers.
//
// The walk goes from the end of the header area to the end of the file: a
// record at the position moves it to the end of the record's extent (a
// record at offset O with size S covers O up to O + S + 8; an entry whose
// extent does not end beyond its offset takes no part, and of two entries
// with one offset the first in table order counts); anything else up to
// the next record's start, or the file's end, is a gap. The statistics list
// these gaps, and the scan for records the table does not reach looks at
// them.
#pragma once

#include <cstdint>
#include <vector>

namespace filcabex {

struct MainToc;

struct DataGap {
  std::int64_t begin;
  std::int64_t end;  // the first byte after it
};

// The gaps in file order, with the sizes of `toc` as they stand.
std::vector<DataGap> DataGaps(const MainToc& toc, std::uint64_t fileSize);

}  // namespace filcabex
