/*
 * Checks the byte accounting of a conversion against small hand-made tables of contents. The first
 * test fixes which entries count as covering the file, the second how the sum of the gaps enters
 * the printed totals. A record covers its size plus 8 bytes, and the search for gaps starts at
 * 4132.
 */
#include "driver/statistics.h"

#include <gtest/gtest.h>

namespace filcabex {
namespace {

struct GapCase {
  const char* name;
  std::vector<std::int32_t> offsets;
  std::vector<std::int32_t> sizes;
  std::uint64_t fileSize;
  std::string lines;
  std::int64_t sum;
};

// For the trailing gap, 4132 + 12 + 8 = 4152 (0x1038), which leaves 48 bytes up to 4200. An entry
// starting below 4132 covers nothing: 4100 with size 100 would reach 4208, yet all of 4132 to 4300
// is reported.
TEST(ReportDataGaps, ListsEveryStretchNoRecordCovers) {
  const std::vector<GapCase> cases = {
      {"small file", {4000}, {10}, 4132, "", 0},
      {"records tile the file", {4132, 4152}, {12, 0}, 4160, "", 0},
      {"trailing gap", {4132}, {12}, 4200,
       "Data-Gap [0x00001038 - 0x00001068] = 48 Bytes\n", 48},
      {"leading gap", {4200}, {0}, 4208,
       "Data-Gap [0x00001024 - 0x00001068] = 68 Bytes\n", 68},
      {"record starting before the header end", {4100}, {100}, 4300,
       "Data-Gap [0x00001024 - 0x000010cc] = 168 Bytes\n", 168},
      {"equal offsets use the first entry", {4132, 4132}, {2, 100}, 4142, "", 0},
      {"nested record is passed over", {4132, 4140}, {20, 200}, 4160, "", 0},
      {"offset 0 and size -8 take no part", {0, 4132, 4132}, {50, -8, 0}, 4140, "", 0},
      {"entries beyond the file", {4132, 9000}, {0, 0}, 4150,
       "Data-Gap [0x0000102c - 0x00001036] = 10 Bytes\n", 10},
      {"records out of table order", {4200, 4132}, {0, 60}, 4208, "", 0},
      {"entry without a size covers its 8 bytes", {4132, 4150}, {10}, 4160,
       "Data-Gap [0x0000103e - 0x00001040] = 2 Bytes\n", 2},
  };
  for (const GapCase& c : cases) {
    SCOPED_TRACE(c.name);
    MainToc toc;
    toc.offsets = c.offsets;
    toc.sizes = c.sizes;
    // Counted from the offsets, since one case has fewer sizes than offsets.
    toc.itemCount = static_cast<std::int32_t>(c.offsets.size());
    StringSink console;
    EXPECT_EQ(ReportDataGaps(toc, c.fileSize, console), c.sum);
    EXPECT_EQ(console.Text(), c.lines);
  }
}

TEST(PrintStatistics, PrintsTheBlockInOrder) {
  MainToc toc;
  toc.offsets = {4132, 4200};
  toc.sizes = {20, 4};  // 4132..4160, gap to 4200, 4200..4212, gap to the end
  toc.itemCount = 2;
  StringSink console;
  PrintStatistics(toc, 4300, RunCounts{3, 1, 4160}, console);
  // Unused is the sum of the gaps, 40 + 88 = 128, and unidentified is the rest, 4300 - 4160 - 128
  // = 12. The mail counts come from RunCounts, not from the two table entries.
  EXPECT_EQ(console.Text(),
            "\nStatistics:\n"
            "Data-Gap [0x00001040 - 0x00001068] = 40 Bytes\n"
            "Data-Gap [0x00001074 - 0x000010cc] = 88 Bytes\n"
            "MainTOC: 3 mails, 1 non-mails\n"
            "4160 Bytes read from PFC, (PFC-Size=4300)\n"
            "128 Bytes unused\n"
            "12 Bytes unidentified\n");
}

}  // namespace
}  // namespace filcabex
