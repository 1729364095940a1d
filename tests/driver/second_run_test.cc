// Runs that meet files of earlier runs, and runs that are interrupted.
//
// A file takes its name only when it is complete and never replaces
// another: the same mail written again leaves the earlier file alone, and
// another mail of a taken name takes the next free name of its series. An
// interrupted run keeps exactly the files that are complete, leaves no
// temporary file, and says what it wrote.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "common/console_messages.h"
#include "common/output_file.h"
#include "common/paths.h"
#include "support/pfc_builder.h"
#include "support/run_in_memory.h"
#include "support/sample_store.h"
#include "support/time_zone.h"

namespace filcabex {
namespace {

using pfc::Mail;
using pfc::Store;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::size_t TemporaryFiles(const MemoryFileSystem& files) {
  std::size_t found = 0;
  for (const auto& [path, content] : files.files) found += IsTemporaryName(BaseName(path)) ? 1 : 0;
  return found;
}

// A store of the mailbox "anna" whose mails all have one name, with the
// subjects given.
std::string StoreOfSubjects(const std::vector<std::string>& subjects) {
  Store store;
  store.mailboxName = "anna";
  for (const std::string& subject : subjects) {
    store.records.push_back(Mail({pfc::SendTime(1105897259), pfc::Subject(subject)}));
  }
  return store.Build();
}

const std::string kDir = "mail_anna";
std::string Mail(int n) {
  return InDirectory(kDir, n == 1 ? "Root_050116_174059.eml" : "Root_050116_174059_" + std::to_string(n) + ".eml");
}

class SecondRun : public testing::Test {
 protected:
  void SetUp() override { SetTimeZone("UTC0"); }
};

TEST_F(SecondRun, TheSameStoreAgainChangesNothing) {
  for (const std::string& store : {SampleStore(), ForwardingStore(), StoreOfSubjects({"a", "b", "a"})}) {
    const ConversionResult first = ConvertInMemory(store);
    ASSERT_EQ(first.status, 0) << first.console;
    const ConversionResult second = RunInMemory({"box.pfc"}, first.files);
    EXPECT_EQ(second.status, 0);
    // The walk says what it said; a mail already there is not written, so
    // what writing it would say is not said again.
    EXPECT_EQ(second.Statistics(), first.Statistics());
    EXPECT_EQ(second.console.substr(0, second.console.find('.')), first.console.substr(0, first.console.find('.')));
    EXPECT_TRUE(second.files.files == first.files.files);
    // Every mail is named as already there, and nothing else.
    const std::size_t mails = first.files.files.size() - 2;
    EXPECT_EQ(second.errors, Format("filcabex: 0 mails written to %s; %zu mails already there\n",
                                    first.SummaryDirectory().c_str(), mails));
  }
}

// Two backups of one mailbox converted into one directory: every mail of
// both is there, the files of the first run are as they were, and each
// file that had to take another name is named on standard error.
TEST_F(SecondRun, AnotherStoreOfTheSameMailboxKeepsEveryMail) {
  const ConversionResult first = ConvertInMemory(StoreOfSubjects({"a", "b"}));
  ASSERT_EQ(first.status, 0);
  MemoryFileSystem files = first.files;
  files.files["box.pfc"] = StoreOfSubjects({"b", "c", "d"});
  const ConversionResult second = RunInMemory({"box.pfc"}, files);
  EXPECT_EQ(second.status, 0);
  // The console names the files as the run gave the names.
  EXPECT_EQ(second.console, ConvertInMemory(StoreOfSubjects({"b", "c", "d"})).console);
  for (const auto& [path, content] : first.files.files) {
    if (path != "box.pfc") {
      EXPECT_TRUE(second.File(path) == content) << path;
    }
  }
  std::map<std::string, std::string> subjects;
  for (const auto& [path, content] : second.files.files) {
    if (!path.ends_with(".eml")) continue;
    const std::size_t at = content.find("Subject: ");
    subjects[path] = content.substr(at + 9, 1);
  }
  EXPECT_EQ(subjects, (std::map<std::string, std::string>{
                          {Mail(1), "a"}, {Mail(2), "b"}, {Mail(3), "c"}, {Mail(4), "d"}}));
  // Each file tries the names of its series from the one the run gave it:
  // "b" finds itself as the first run's second file; "c" and "d" take the
  // next free names.
  EXPECT_EQ(second.errors, "filcabex: " + Mail(2) + " holds another mail: written as " + Mail(3) + "\n" +
                               "filcabex: " + Mail(3) + " holds another mail: written as " + Mail(4) + "\n" +
                               "filcabex: box.pfc.txt holds another tag log: written as box.pfc_2.txt\n" +
                               "filcabex: 2 mails written to " + kDir +
                               "; 2 under another name; 1 mail already there\n");
  // The tag log of the second store took the next name of its own series.
  EXPECT_EQ(second.File("box.pfc.txt"), first.File("box.pfc.txt"));
  EXPECT_NE(second.File("box.pfc_2.txt"), "");
}

// A name that another program takes while the file is written: the file
// takes the next free name, and the other file is left as it is.
TEST_F(SecondRun, ANameTakenWhileTheFileIsWritten) {
  const ConversionResult run =
      ConvertInMemory(StoreOfSubjects({"a", "b"}), "box.pfc", {.appearing = {{Mail(1), "other"}}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.File(Mail(1)), "other");
  EXPECT_TRUE(Contains(run.File(Mail(2)), "Subject: a\r\n"));
  EXPECT_TRUE(Contains(run.File(Mail(3)), "Subject: b\r\n"));
  EXPECT_TRUE(Contains(run.errors, "filcabex: " + Mail(1) + " holds another mail: written as " + Mail(2) + "\n"))
      << run.errors;
}

// Temporary files of earlier runs (a kill, a power loss) are removed from
// the directories the run writes to, and nothing else is.
TEST_F(SecondRun, LeftoversOfEarlierRunsAreRemoved) {
  MemoryFileSystem files;
  files.files["box.pfc"] = StoreOfSubjects({"a"});
  files.directories.insert(kDir);
  const std::vector<std::string> leftovers = {".filcabex-4242-1.part", ".filcabex-1-17.part"};
  const std::vector<std::string> others = {".filcabex-x-1.part", "filcabex-1-1.part", ".filcabex-1-1.part.eml",
                                           "notes.part"};
  for (const std::string& dir : {std::string(), kDir}) {
    for (const std::string& name : leftovers) files.files[dir.empty() ? name : InDirectory(dir, name)] = "cut";
    for (const std::string& name : others) files.files[dir.empty() ? name : InDirectory(dir, name)] = "kept";
  }
  const ConversionResult run = RunInMemory({"box.pfc"}, files);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(TemporaryFiles(run.files), 0u);
  for (const std::string& dir : {std::string(), kDir}) {
    for (const std::string& name : others) EXPECT_EQ(run.File(dir.empty() ? name : InDirectory(dir, name)), "kept");
  }
  EXPECT_EQ(run.errors.rfind("filcabex: " + kDir + ": 2 unfinished files of an earlier run removed\n" +
                                 "filcabex: .: 2 unfinished files of an earlier run removed\n",
                             0),
            0u)
      << run.errors;
}

// A taken name whose file cannot be read to be compared (held open by
// another program without sharing) may hold this very mail: the file is
// not written, with the reason, and no copy goes under the next name.
TEST_F(SecondRun, ATakenFileThatCannotBeReadIsNoOtherMail) {
  MemoryFileSystem files;
  files.files["box.pfc"] = StoreOfSubjects({"a"});
  files.directories.insert(kDir);
  files.files[Mail(1)] = "held by another program";
  files.unreadable.insert(Mail(1));
  const ConversionResult run = RunInMemory({"box.pfc"}, files);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.File(Mail(1)), "held by another program");
  EXPECT_EQ(run.files.files.count(Mail(2)), 0u);
  EXPECT_TRUE(Contains(run.errors, "filcabex: " + Mail(1) + ": " + std::generic_category().message(EACCES) + "\n"))
      << run.errors;
  EXPECT_FALSE(Contains(run.errors, "holds another mail")) << run.errors;
  EXPECT_TRUE(Contains(run.errors, Format(kSummaryNotWritten, 1u, "mail"))) << run.errors;
}

// Temporary files of runs that may still write them (of another host, or
// of a process that runs) are left alone and said; a leftover of this
// host's earlier run of the same process id is removed. So in the
// directories of the run and in the tmp/ of a Maildir folder.
TEST_F(SecondRun, TemporaryFilesOfOtherRunsAreLeftAlone) {
  MemoryFileSystem files;
  files.files["box.pfc"] = StoreOfSubjects({"a"});
  files.runningProcesses = {77};
  const TemporaryOwner self = files.owner;
  const std::string earlierRun = TemporaryName({self.host, self.processId, "00000000000000bb"}, 3);
  const std::vector<std::string> others = {TemporaryName({self.host, 77, "00000000000000cc"}, 1),
                                           TemporaryName({"elsewhere", 5, "00000000000000dd"}, 1),
                                           TemporaryName({"elsewhere", self.processId, self.token}, 2)};
  const std::string maildirTmp = InDirectory(InDirectory(kDir, "Root"), "tmp");
  // A name of this very run, as a file it writes there would have.
  const std::string ownFile = TemporaryName(self, 999);
  for (const std::string& dir : {kDir, maildirTmp}) {
    files.directories.insert(dir);
    files.files[InDirectory(dir, earlierRun)] = "cut";
    files.files[InDirectory(dir, ownFile)] = "this run's";
    for (const std::string& name : others) files.files[InDirectory(dir, name)] = "being written";
  }
  files.directories.insert(InDirectory(kDir, "Root"));
  const ConversionResult run = RunInMemory({"-f", "maildir", "box.pfc"}, files);
  EXPECT_EQ(run.status, 0) << run.errors;
  for (const std::string& dir : {kDir, maildirTmp}) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(run.files.files.count(InDirectory(dir, earlierRun)), 0u);
    for (const std::string& name : others) EXPECT_EQ(run.File(InDirectory(dir, name)), "being written");
    EXPECT_EQ(run.File(InDirectory(dir, ownFile)), "this run's");
    EXPECT_TRUE(Contains(run.errors, Format(kLeftoversRemoved, dir.c_str(), 1u, "file"))) << run.errors;
    EXPECT_TRUE(Contains(run.errors, Format(kLeftoversOfOtherRuns, dir.c_str(), 3u, "files"))) << run.errors;
  }
}

// One run of InterruptedAtEveryFile: `signal` comes while output file
// `at` is opened (`at` past the last one: before the run).
void RunInterrupted(const std::string& store, const ConversionResult& clean, const std::string& jobs, int signal,
                    std::size_t at) {
  const std::size_t outputFiles = clean.opened.size();
  std::atomic<int> interrupt{0};
  std::size_t opened = 0;
  FileFaults faults;
  faults.onOpen = [&](const std::string&) {
    if (opened++ == at) interrupt.store(signal);
  };
  if (at == outputFiles) interrupt.store(signal);  // before the run starts
  MemoryFileSystem files;
  files.files["box.pfc"] = store;
  const ConversionResult run = RunInMemory({"-j", jobs, "box.pfc"}, files, faults, &interrupt);
  if (jobs != "1" && run.status == 0 && at < outputFiles) {
    // Only an interrupt at the last file leaves nothing to cancel: the
    // thread that opens cancels every file not yet opened.
    EXPECT_EQ(at + 1, outputFiles);
    EXPECT_EQ(run.files.files, clean.files.files);
    EXPECT_EQ(run.console, clean.console);
    return;
  }
  EXPECT_EQ(run.status, 128 + signal);
  // No file is opened after the one being opened when the interrupt came,
  // by the converting thread or by the thread that opens ahead of it.
  EXPECT_EQ(run.opened.size(), at == outputFiles ? 1 : at + 1);
  EXPECT_EQ(TemporaryFiles(run.files), 0u);
  EXPECT_EQ(run.File("box.pfc.txt"), "");
  EXPECT_FALSE(Contains(run.console, kStatistics));
  std::size_t mails = 0;
  for (const auto& [path, content] : run.files.files) {
    if (path == "box.pfc") continue;
    ++mails;
    EXPECT_TRUE(clean.File(path) == content) << path;
  }
  // The tag log is opened first; the message file being opened when
  // the interrupt came is still written, and with more threads those
  // opened before the run saw the interrupt.
  if (jobs == "1") {
    EXPECT_EQ(mails, at == outputFiles ? 0 : at);
  } else {
    EXPECT_GE(mails, at == outputFiles ? 0 : at);
  }
  EXPECT_EQ(run.errors, Format(kInterrupted, static_cast<unsigned>(mails), mails == 1 ? "file" : "files",
                               clean.SummaryDirectory().c_str()));
}

// An interrupt at any point of a run (while any output file of either pass
// is opened, by each signal): the run stops before the next mail, keeps
// each file that is complete exactly as an uninterrupted run writes it,
// leaves no temporary file and no tag log, prints no statistics, and says
// what it wrote. Its status is that of a program ended by the signal; so
// also when the interrupt comes while the last file is written. That is
// on one thread, where the files are opened as the run goes; with more,
// the files are opened ahead of it, and the run may be through before it
// sees the interrupt: then it is a whole run.
TEST_F(SecondRun, InterruptedAtEveryFile) {
  for (const std::string& store : {ForwardingStore(), SampleStore()}) {
    const ConversionResult clean = ConvertInMemory(store);
    ASSERT_EQ(clean.status, 0);
    const std::size_t outputFiles = clean.opened.size();
    for (const std::string jobs : {"1", "8"}) {
      for (const int signal : {SIGINT, SIGTERM, 1 /* SIGHUP */}) {
        for (std::size_t at = 0; at <= outputFiles; ++at) {
          SCOPED_TRACE(testing::Message() << "-j " << jobs << ", signal " << signal << " at file " << at);
          RunInterrupted(store, clean, jobs, signal, at);
        }
      }
    }
  }
}

}  // namespace
}  // namespace filcabex
