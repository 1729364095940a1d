// The same messages in every output format: .eml files, one mbox file per
// folder, one Maildir per folder; file times that tell the send time.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "common/console_messages.h"
#include "common/output_file.h"
#include "common/paths.h"
#include "support/decoded_store.h"
#include "support/mbox_reading.h"
#include "support/pfc_builder.h"
#include "support/run_in_memory.h"
#include "support/sample_store.h"
#include "support/time_zone.h"

namespace filcabex {
namespace {

// The end of a Maildir file name: a Windows file name cannot hold the ':'
// before the Maildir flags, and takes '!' instead.
#if defined(_WIN32)
constexpr const char* kMaildirEnd = ".filcabex!2,S";
#else
constexpr const char* kMaildirEnd = ".filcabex:2,S";
#endif

struct FormatRun {
  ConversionResult result;
  std::string dir;  // the mailbox directory
};

FormatRun Convert(const std::string& store, const std::string& format, const FileFaults& faults = {}) {
  MemoryFileSystem files;
  files.files["box.pfc"] = store;
  FormatRun run{RunInMemory({"-f", format, "box.pfc"}, std::move(files), faults), ""};
  run.dir = run.result.SummaryDirectory();
  return run;
}

class OutputFormats : public testing::Test {
 protected:
  void SetUp() override { SetTimeZone("UTC0"); }
};

// Each message of the eml run is in the Maildir of its folder, named after
// its send time and .eml name, and in the mbox file of its folder, in the
// order the eml run wrote the files, with its line ends as LF (and, in the
// mbox file, the status line of read mail last in its header); console and
// tag log are the same in every format.
TEST_F(OutputFormats, TheSameMessagesInEveryFormat) {
  for (const std::string& store : {SampleStore(), ForwardingStore()}) {
    const FormatRun eml = Convert(store, "eml");
    const FormatRun mbox = Convert(store, "mbox");
    const FormatRun maildir = Convert(store, "maildir");
    ASSERT_EQ(eml.result.status, 0);
    for (const FormatRun* other : {&mbox, &maildir}) {
      EXPECT_EQ(other->result.status, 0);
      EXPECT_EQ(other->result.console, eml.result.console);
      EXPECT_EQ(other->result.File("box.pfc.txt"), eml.result.File("box.pfc.txt"));
      EXPECT_EQ(other->result.errors, eml.result.errors);
    }
    std::map<std::string, std::vector<std::string>> inFolders;  // eml bytes in the order written
    std::size_t messages = 0;
    for (const std::string& path : eml.result.opened) {
      if (!path.ends_with(".eml")) continue;
      ++messages;
      const std::string name = std::string(BaseName(path));
      const std::string folder = name.substr(0, name.find('_'));
      const std::string& bytes = eml.result.File(path);
      inFolders[folder].push_back(bytes);
      // The Maildir file: its name holds the send time the file has.
      const std::int64_t time = eml.result.files.times.count(path) != 0 ? eml.result.files.times.at(path) : 0;
      const std::string inCur = InDirectory(InDirectory(InDirectory(eml.dir, folder), "cur"),
                                            std::to_string(time) + "." + name.substr(0, name.size() - 4) +
                                                kMaildirEnd);
      EXPECT_EQ(maildir.result.File(inCur), LfLineEnds(bytes)) << inCur;
      EXPECT_EQ(maildir.result.files.times.count(inCur), time > 0 ? 1u : 0u);
    }
    EXPECT_EQ(maildir.result.files.files.size(), messages + 2);
    for (const auto& [folder, bytes] : inFolders) {
      const std::string path = InDirectory(mbox.dir, folder + ".mbox");
      std::vector<std::string> fromLines;
      const std::vector<std::string> read = ReadMboxrd(mbox.result.File(path), &fromLines);
      ASSERT_EQ(read.size(), bytes.size()) << path;
      for (std::size_t i = 0; i < read.size(); ++i) {
        // The status of read mail ends the header; a message that does not
        // end in a line end gets one.
        std::string expected = LfLineEnds(bytes[i]);
        const std::size_t headerEnd = expected.find("\n\n");
        ASSERT_NE(headerEnd, std::string::npos) << "every header ends with an empty line";
        expected.insert(headerEnd + 1, "Status: RO\n");
        EXPECT_EQ(read[i], expected.ends_with("\n") ? expected : expected + "\n") << path << " " << i;
        EXPECT_EQ(fromLines[i].size(), std::string("From ").size() + fromLines[i].find(' ', 5) - 5 + 25);
      }
    }
    EXPECT_EQ(mbox.result.files.files.size(), inFolders.size() + 2);
  }
}

// A message that does not fit whole into its mbox file is taken back out,
// reported where it was written, and the file keeps every whole message.
TEST_F(OutputFormats, AMessageThatDoesNotFitLeavesTheMailboxWhole) {
  const FormatRun whole = Convert(SampleStore(), "mbox");
  const std::string inBox = InDirectory(whole.dir, "In.mbox");
  const std::vector<std::string> messages = ReadMboxrd(whole.result.File(inBox));
  ASSERT_EQ(messages.size(), 4u);
  // Room for the first message and the start of the second.
  const std::size_t limit = whole.result.File(inBox).find("\nFrom ") + 40;
  const FormatRun cut = Convert(SampleStore(), "mbox", {.writeLimit = limit});
  EXPECT_EQ(cut.result.status, 1);
  const std::vector<std::string> kept = ReadMboxrd(cut.result.File(inBox));
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.front(), messages.front());
  for (const std::string& message : kept) {
    EXPECT_NE(std::find(messages.begin(), messages.end(), message), messages.end());
  }
  EXPECT_NE(cut.result.console.find(Format(kCantWriteMessageFile, inBox.c_str())), std::string::npos)
      << cut.result.console;
  EXPECT_NE(cut.result.errors.find("mails not written"), std::string::npos) << cut.result.errors;
}

// A mailbox that fails as a whole: an mbox file whose closing fails counts
// none of its messages as written, though every part of it was; a Maildir
// folder that cannot be made is said once on standard error (then each
// message of it that cannot be opened has its line), and every message of
// it is not written.
TEST_F(OutputFormats, AMailboxThatFailsAsAWhole) {
  const FormatRun whole = Convert(SampleStore(), "mbox");
  const std::string inBox = InDirectory(whole.dir, "In.mbox");
  const std::size_t inMails = ReadMboxrd(whole.result.File(inBox)).size();
  ASSERT_GT(inMails, 0u);
  const FormatRun failed = Convert(SampleStore(), "mbox", {.failingAtClose = {inBox}});
  EXPECT_EQ(failed.result.status, 1);
  EXPECT_EQ(failed.result.File(inBox), "");
  const std::size_t all = DecodeStore(SampleStore()).mails.size();
  std::string summary = Format(kSummaryWritten, static_cast<unsigned>(all - inMails), "mails", whole.dir.c_str());
  summary += Format(kSummaryNotWritten, static_cast<unsigned>(inMails), inMails == 1 ? "mail" : "mails") + "\n";
  EXPECT_TRUE(failed.result.errors.ends_with(summary)) << failed.result.errors;

  // A file where the Maildir folder "In" is to be.
  MemoryFileSystem files;
  files.files["box.pfc"] = SampleStore();
  files.directories.insert(whole.dir);
  const std::string inFolder = InDirectory(whole.dir, "In");
  files.files[inFolder] = "a file";
  const ConversionResult maildir = RunInMemory({"-f", "maildir", "box.pfc"}, std::move(files));
  EXPECT_EQ(maildir.status, 1);
  std::size_t lines = 0;
  const std::string folderLine = "filcabex: " + inFolder + ": ";
  for (std::size_t at = maildir.errors.find(folderLine); at != std::string::npos;
       at = maildir.errors.find(folderLine, at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << maildir.errors;
  EXPECT_TRUE(maildir.errors.ends_with(Format(kSummaryNotWritten, static_cast<unsigned>(inMails), "mails") + "\n"))
      << maildir.errors;
}

// An mbox file is complete only at the end of the run: an interrupt drops
// it; a second run of the same store leaves it alone; another store of the
// same mailbox writes its own.
TEST_F(OutputFormats, MailboxFilesOfInterruptedAndSecondRuns) {
  std::atomic<int> interrupt{0};
  FileFaults faults;
  int opened = 0;
  faults.onOpen = [&](const std::string&) {
    if (++opened == 3) interrupt.store(SIGINT);
  };
  MemoryFileSystem files;
  files.files["box.pfc"] = SampleStore();
  const ConversionResult stopped = RunInMemory({"-f", "mbox", "box.pfc"}, files, faults, &interrupt);
  EXPECT_EQ(stopped.status, 128 + SIGINT);
  EXPECT_EQ(stopped.files.files.size(), 1u);  // only the store

  const FormatRun first = Convert(SampleStore(), "mbox");
  MemoryFileSystem again = first.result.files;
  const ConversionResult second = RunInMemory({"--format=mbox", "box.pfc"}, again);
  EXPECT_EQ(second.status, 0);
  EXPECT_TRUE(second.files.files == first.result.files.files);
  EXPECT_NE(second.errors.find("6 mails already there"), std::string::npos) << second.errors;
}

}  // namespace
}  // namespace filcabex
