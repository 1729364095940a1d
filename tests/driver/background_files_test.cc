// Message files whose closing is known only later give the same files,
// console text and exit status as files that close at once, whichever of
// them cannot be opened or written completely.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "support/faulty_file_system.h"
#include "support/run_in_memory.h"
#include "support/sample_store.h"
#include "support/time_zone.h"

namespace filcabex {
namespace {

constexpr const char* kStorePath = "in/box.pfc";

void ExpectSameRuns(const std::string& store, const std::set<std::string>& unwritable,
                    std::optional<std::size_t> writeLimit, const std::string& label) {
  FileFaults faults{.unwritable = unwritable, .writeLimit = writeLimit};
  const ConversionResult now = ConvertInMemory(store, kStorePath, faults);
  faults.lateClosings = true;
  const ConversionResult late = ConvertInMemory(store, kStorePath, faults);
  EXPECT_EQ(late.status, now.status) << label;
  EXPECT_EQ(late.console, now.console) << label;
  EXPECT_EQ(late.opened, now.opened) << label;
  EXPECT_TRUE(late.files.files == now.files.files) << label;
}

TEST(BackgroundFiles, LateOutcomesGiveWhatOutcomesAtOnceGive) {
  SetTimeZone("UTC0");
  for (const std::string& store : {ForwardingStore(), SampleStore()}) {
    const ConversionResult clean = ConvertInMemory(store, kStorePath);
    ASSERT_EQ(clean.status, 0) << clean.console;
    ExpectSameRuns(store, {}, std::nullopt, "clean");
    ExpectSameRuns(store, {}, 700, "every file cut short");
    std::set<std::string> all;
    for (const std::string& path : clean.opened) {
      if (path.ends_with(".txt")) continue;
      all.insert(path);
      // One file, then every file up to it, cannot be opened.
      ExpectSameRuns(store, {path}, std::nullopt, "unwritable " + path);
      ExpectSameRuns(store, all, std::nullopt, "unwritable up to " + path);
      ExpectSameRuns(store, {path}, 700, "unwritable " + path + ", the rest cut short");
    }
  }
}

}  // namespace
}  // namespace filcabex
