// Runs that end with their files on the disk, and runs that meet what a
// power loss left of an earlier one.
//
// Before the summary, the run asks the file system once to bring all it
// wrote onto the disk (not with --no-sync); a flush that takes long says so
// on a terminal, one that fails says why and makes the run fail. A name
// holding an empty file, as a power loss leaves a file whose bytes had not
// reached the disk, is written over by a file that is not empty, and
// standard error says once how many were.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/console_messages.h"
#include "driver/conversion_run.h"
#include "support/pfc_builder.h"
#include "support/run_in_memory.h"
#include "support/time_zone.h"

namespace filcabex {
namespace {

using pfc::Mail;
using pfc::Store;

// Mails of the mailbox "anna" in the folders In and Out, at two times.
std::string TwoFolderStore() {
  Store store;
  store.mailboxName = "anna";
  store.records.push_back(Mail({pfc::SendTime(1105897259), pfc::From("a@x.org"), pfc::Subject("a")}));
  store.records.push_back(Mail({pfc::SendTime(1105897300), pfc::SentFrom("b@x.org"), pfc::Subject("b")}));
  store.records.push_back(Mail({pfc::SendTime(1105897400), pfc::From("a@x.org"), pfc::Subject("c")}));
  return store.Build();
}

const std::string kSummary = "filcabex: 3 mails written to mail_anna\n";

class Durability : public testing::Test {
 protected:
  void SetUp() override { SetTimeZone("UTC0"); }
};

TEST_F(Durability, EveryFormatIsBroughtOntoTheDiskBeforeTheSummary) {
  struct Case {
    std::vector<std::string> options;
    FileFaults faults;
    int status;
    int madeDurable;  // how often the run asked for it
    std::string errors;
  };
  const std::string failed = "filcabex: mail_anna: Input/output error\n"
                             "filcabex: 3 mails written to mail_anna; the disk may not hold them all\n";
  const std::vector<Case> cases = {
      {{}, {}, 0, 1, kSummary},
      {{"-f", "mbox"}, {}, 0, 1, kSummary},
      {{"-f", "maildir"}, {}, 0, 1, kSummary},
      {{"--no-sync"}, {}, 0, 0, kSummary},
      {{"--no-sync", "-f", "maildir"}, {}, 0, 0, kSummary},
      {{}, {.syncFailure = "Input/output error"}, 1, 0, failed},
      {{"-f", "mbox"}, {.syncFailure = "Input/output error"}, 1, 0, failed},
      {{"--no-sync"}, {.syncFailure = "Input/output error"}, 0, 0, kSummary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options) + (c.faults.syncFailure ? " failing" : ""));
    const ConversionResult run = ConvertInMemory(TwoFolderStore(), "box.pfc", c.faults, c.options);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.files.keptDurable, c.options.empty() || c.options[0] != "--no-sync");
    EXPECT_EQ(run.files.madeDurable, c.madeDurable);
    EXPECT_EQ(run.errors, c.errors);
    // The statistics come after the flush, whatever it gave.
    EXPECT_NE(run.Statistics(), "");
  }
}

// Standard error as a terminal shows it.
class TerminalSink final : public ByteSink {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  using ByteSink::Write;
  bool IsTerminal() const override { return terminal; }
  FileStatus Close() override { return {}; }

  bool terminal = true;
  std::string text;
};

TEST_F(Durability, ALongFlushShowsOnATerminal) {
  struct Case {
    bool terminal;
    std::chrono::milliseconds takes;
    std::vector<std::string> options;
    std::string errors;
  };
  const std::vector<Case> cases = {
      {true, std::chrono::milliseconds(900), {}, std::string(kWritingToDisk) + kSummary},
      {false, std::chrono::milliseconds(900), {}, kSummary},
      {true, std::chrono::milliseconds(0), {}, kSummary},
      {true, std::chrono::milliseconds(900), {"--no-sync"}, kSummary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.terminal ? "terminal, " : "pipe, ") + std::to_string(c.takes.count()) + " ms " +
                 testing::PrintToString(c.options));
    MemoryFileSystem memory;
    memory.files["box.pfc"] = TwoFolderStore();
    FaultyFileSystem files(memory, {.syncTakes = c.takes});
    StringSink console;
    TerminalSink errors;
    errors.terminal = c.terminal;
    RunOptions options;
    options.errors = &errors;
    std::vector<std::string> arguments = c.options;
    arguments.push_back("box.pfc");
    EXPECT_EQ(RunConversion(WithTestJobs(arguments), files, console, options), 0);
    EXPECT_EQ(errors.text, c.errors);
  }
}

// What a power loss leaves of a run whose files had not reached the disk:
// every name, holding nothing. The next run writes each file again under
// its own name and says once how many it wrote over; a name holding
// anything else stays as it is.
TEST_F(Durability, EmptyFilesOfAnEarlierRunAreWrittenOver) {
  struct Case {
    std::vector<std::string> options;
    bool keepOne;  // the first mail's name holds another mail, left as it is
    std::string errors;
  };
  const std::string keptSummary = "\nfilcabex: 3 empty files left by an earlier run written over\n"
                                  "filcabex: 3 mails written to mail_anna; 1 under another name\n";
  const std::vector<Case> cases = {
      {{}, false, "filcabex: 4 empty files left by an earlier run written over\n" + kSummary},
      {{"-f", "mbox"}, false, "filcabex: 3 empty files left by an earlier run written over\n" + kSummary},
      {{"-f", "maildir"}, false, "filcabex: 4 empty files left by an earlier run written over\n" + kSummary},
      {{}, true, keptSummary},
      {{"-f", "maildir"}, true, keptSummary},
  };
  // The first mail's file is the one of its name and send time.
  const std::string firstStem = "In_050116_174059";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options) + (c.keepOne ? " one kept" : ""));
    const ConversionResult first = ConvertInMemory(TwoFolderStore(), "box.pfc", {}, c.options);
    ASSERT_EQ(first.status, 0);
    MemoryFileSystem lost = first.files;
    for (auto& [path, content] : lost.files) {
      if (path != "box.pfc") content.clear();
    }
    std::string kept;
    std::string expected = c.errors;
    if (c.keepOne) {
      for (const auto& [path, content] : first.files.files) {
        if (path.find(firstStem) != std::string::npos) kept = path;
      }
      ASSERT_NE(kept, "");
      lost.files[kept] = "another mail";
      std::string second = kept;
      second.insert(second.find(firstStem) + firstStem.size(), "_2");
      expected = "filcabex: " + kept + " holds another mail: written as " + second + expected;
    }
    std::vector<std::string> arguments = c.options;
    arguments.push_back("box.pfc");
    const ConversionResult second = RunInMemory(arguments, lost);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.errors, expected);
    EXPECT_EQ(second.console, first.console);
    for (const auto& [path, content] : first.files.files) {
      if (path == kept) {
        EXPECT_EQ(second.File(path), "another mail");
      } else {
        EXPECT_TRUE(second.File(path) == content) << path;
      }
    }
    EXPECT_EQ(second.files.files.size(), first.files.files.size() + (c.keepOne ? 1 : 0));
    // A third run finds everything there.
    const ConversionResult third = RunInMemory(arguments, second.files);
    EXPECT_TRUE(third.files.files == second.files.files);
    EXPECT_EQ(third.errors.find("empty"), std::string::npos) << third.errors;
  }
}

}  // namespace
}  // namespace filcabex
