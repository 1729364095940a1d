// Message files whose closing is known only later give the same files,
// console text and exit status as files that close at once, whichever of
// them cannot be opened or written completely.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "common/byte_io.h"
#include "common/file_system.h"
#include "driver/conversion_run.h"
#include "support/deferred_file_system.h"
#include "support/pfc_builder.h"
#include "support/sample_store.h"
#include "support/time_zone.h"

namespace filcabex {
namespace {

constexpr const char* kStorePath = "in/box.pfc";

struct Outcome {
  int status = -1;
  std::string console;
  std::map<std::string, std::string> files;
  std::vector<std::string> opened;
};

Outcome Convert(const std::string& store, const std::set<std::string>& unwritable,
            std::optional<std::size_t> writeLimit, bool deferred) {
  MemoryFileSystem memory;
  memory.files[kStorePath] = store;
  memory.directories.insert("in");
  memory.unwritable = unwritable;
  memory.writeLimit = writeLimit;
  DeferredFileSystem late(memory);
  StringSink console;
  Outcome run;
  run.status = RunConversion({kStorePath}, deferred ? static_cast<FileSystem&>(late) : memory, console);
  run.console = console.Take();
  run.files = memory.files;
  run.opened = memory.opened;
  return run;
}

void ExpectSameRuns(const std::string& store, const std::set<std::string>& unwritable,
                    std::optional<std::size_t> writeLimit, const std::string& label) {
  const Outcome now = Convert(store, unwritable, writeLimit, false);
  const Outcome late = Convert(store, unwritable, writeLimit, true);
  EXPECT_EQ(late.status, now.status) << label;
  EXPECT_EQ(late.console, now.console) << label;
  EXPECT_EQ(late.opened, now.opened) << label;
  EXPECT_TRUE(late.files == now.files) << label;
}

TEST(BackgroundFiles, LateOutcomesGiveWhatOutcomesAtOnceGive) {
  SetTimeZone("UTC0");
  for (const std::string& store : {ForwardingStore(), SampleStore()}) {
    const Outcome clean = Convert(store, {}, std::nullopt, false);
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
