// Message files whose closing is known only later give the same files,
// console text and exit status as files that close at once, whichever of
// them cannot be opened or written completely.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/console_messages.h"
#include "driver/conversion_run.h"
#include "support/faulty_file_system.h"
#include "support/pfc_builder.h"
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

// A closing that ends while the run goes on lets the console text behind it
// go on at the next flush: a person at a terminal sees each progress mark
// when it is written, not only at the end.
TEST(BackgroundFiles, ClosingsEndedByAFlushLetTheConsoleGoOn) {
  struct Terminal final : ByteSink {
    void Write(std::string_view bytes) override { text.append(bytes); }
    void Flush() override { flushedAt.push_back(text.size()); }
    bool IsTerminal() const override { return true; }
    FileStatus Close() override { return {}; }
    std::string text;
    std::vector<std::size_t> flushedAt;  // how much text there was at each flush
  } terminal;
  SetTimeZone("UTC0");
  pfc::Store store;
  store.mailboxName = "m";
  for (int i = 0; i < 3; ++i) store.records.push_back(pfc::Mail({pfc::SendTime(1000000000 + i), pfc::From("a@x")}));
  MemoryFileSystem memory;
  memory.files["box.pfc"] = store.Build();
  FaultyFileSystem files(memory, FileFaults{.closingsEndWhenAskedAgain = true});
  // On one thread, where the closings end as the run goes on; with more,
  // the workers end them, and the marks come as the messages are written.
  ASSERT_EQ(RunConversion({"-j", "1", "box.pfc"}, files, terminal), 0) << terminal.text;
  // The progress marks shown at each flush: the dots after the mailbox line.
  const std::string_view text = terminal.text;
  const std::size_t walk = text.find(Format(kReadingMailbox, "m"));
  ASSERT_NE(walk, std::string::npos);
  std::vector<std::size_t> marks;
  for (const std::size_t at : terminal.flushedAt) {
    if (at <= walk) continue;
    const std::string_view shown = text.substr(walk, at - walk);
    marks.push_back(static_cast<std::size_t>(std::count(shown.begin(), shown.end(), '.')));
  }
  ASSERT_GE(marks.size(), 3u);
  EXPECT_EQ(std::vector<std::size_t>(marks.begin(), marks.begin() + 3), (std::vector<std::size_t>{1, 2, 3}));
}

}  // namespace
}  // namespace filcabex
