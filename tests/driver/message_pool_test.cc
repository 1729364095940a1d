#include "driver/message_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <string>
#include <string_view>
#include <vector>

#include "common/console_messages.h"
#include "common/output_file.h"
#include "common/paths.h"
#include "decode/store_reader.h"
#include "driver/message_files.h"
#include "support/file_results.h"
#include "support/pfc_builder.h"
#include "support/run_in_memory.h"
#include "support/time_zone.h"

namespace filcabex {
namespace {

using pfc::Mail;
using pfc::Store;

constexpr std::int32_t kSecond = 1105897259;  // 2005-01-16 17:40:59 UTC

// A store whose messages print while they are rendered (a picture whose
// reference cannot be rewritten, written on its own and embedded in the
// mails that forward it), of one name series (mails of one second) and of
// many, in both passes.
std::string MixedStore() {
  const std::string picture = "<BINARY><DATA ID=\"p\" SIZE=\"4\">\x01\x02\x03\x04</DATA></BINARY>";
  const std::string broken = "<HTML><BODY SRC=\"p.gif\" ID=\"p\" DATASIZE=\"4\">x\r\n<IMG SRC=\"p.gif\" ID=\"p\"";
  Store store;
  store.mailboxName = "anna";
  for (int i = 0; i < 60; ++i) {
    std::vector<pfc::Item> items = {pfc::SendTime(kSecond + (i % 3 == 0 ? 0 : i)),
                                    pfc::Subject("mail " + std::to_string(i))};
    if (i % 4 == 0) items.insert(items.begin(), pfc::Int32(19, i % 8 == 0 ? 0 : 1));  // In and Out
    if (i % 10 == 5) {
      items.push_back(pfc::BodyKind(0));
      items.push_back(pfc::Body(broken));
      items.push_back(pfc::Body(picture));
    }
    if (i % 7 == 1) items.push_back(pfc::MailId(100 + i));
    if (i % 7 == 2 && i > 7) items.push_back(pfc::ForwardedId(100 + i - 8));
    store.records.push_back(Mail(std::move(items)));
  }
  return store.Build();
}

struct Case {
  std::string what;
  FileFaults faults;
  std::string_view shows;  // what the console or standard error then says
};

std::string InBox(const std::string& name) { return InDirectory("mail_anna", name); }

// Every number of threads writes the same files and prints the same, in
// the same order, as one thread: rendering messages, files that cannot be
// opened, files cut short and removed, names taken by other files, and the
// unfinished files of an earlier run that the run removes.
TEST(MessagePoolRuns, TheSameRunAtEveryNumberOfThreads) {
  SetTimeZone("UTC0");
  const std::string store = MixedStore();
  const std::vector<Case> cases = {
      {"nothing fails", {}, "mails written to"},
      {"files that cannot be opened",
       {.unwritable = {InBox("Root_050116_174059.eml"), InBox("Root_050116_174059_3.eml"),
                       InBox("Root_050116_174106.eml")}},
       MessageStart(kCantOpenMessageFile)},
      {"a disk that fills up", {.writeLimit = 700}, MessageStart(kCantWriteMessageFile)},
      {"files that lose what they are given",
       {.losing = {InBox("Root_050116_174059_2.eml"), InBox("In_050116_174059.eml")}},
       MessageStart(kCantWriteMessageFile)},
      {"names that other files take meanwhile",
       {.appearing = {{InBox("Root_050116_174059.eml"), "other"}, {InBox("Root_050116_174059_2.eml"), "x"}}},
       "holds another mail"},
      {"closings learnt late", {.lateClosings = true}, "mails written to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = [&](const char* jobs) {
      MemoryFileSystem files;
      files.files["box.pfc"] = store;
      files.directories.insert("mail_anna");
      files.files[InBox(TemporaryName(4242, 1))] = "cut";
      return RunInMemory({"-j", jobs, "box.pfc"}, std::move(files), c.faults);
    };
    const ConversionResult one = run("1");
    ASSERT_NE(one.console.find(MessageStart(kImageDataError)), std::string::npos) << one.console;
    ASSERT_NE(one.errors.find("unfinished file"), std::string::npos) << one.errors;
    ASSERT_NE((one.console + one.errors).find(c.shows), std::string::npos) << one.console << one.errors;
    for (const char* jobs : {"2", "8"}) {
      SCOPED_TRACE(testing::Message() << "-j " << jobs);
      const ConversionResult more = run(jobs);
      EXPECT_EQ(more.status, one.status);
      EXPECT_EQ(more.console, one.console);
      EXPECT_EQ(more.errors, one.errors);
      EXPECT_EQ(more.files.files, one.files.files);
      EXPECT_EQ(more.files.times, one.files.times);
    }
  }
}

// A file that cannot be opened still takes its name: the next mail of the
// series gets the next one. A kept mail counts as written from the start
// of its writing, so a mail embedded after a failed open is the same as
// after a file that opened.
TEST(MessagePoolRuns, AFailedOpenTakesItsName) {
  SetTimeZone("UTC0");
  Store store;
  store.mailboxName = "anna";
  store.records.push_back(Mail({pfc::SendTime(kSecond), pfc::Subject("a")}));
  store.records.push_back(Mail({pfc::SendTime(kSecond), pfc::Subject("b")}));
  store.records.push_back(Mail({pfc::SendTime(kSecond), pfc::Subject("c"), pfc::MailId(7)}));
  store.records.push_back(Mail({pfc::SendTime(kSecond + 1), pfc::Subject("d"), pfc::ForwardedId(7)}));
  const std::string bytes = store.Build();
  const ConversionResult clean = ConvertInMemory(bytes);
  const std::string first = InBox("Root_050116_174059.eml");
  const std::string kept = InBox("Root_050116_174059_3.eml");
  const std::string forwarding = InBox("Root_050116_174100.eml");
  for (const char* jobs : {"1", "2", "8"}) {
    SCOPED_TRACE(testing::Message() << "-j " << jobs);
    const ConversionResult r = ConvertInMemory(bytes, "box.pfc", {.unwritable = {first, kept}}, {"-j", jobs});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.files.files.count(first), 0u);
    EXPECT_EQ(r.File(InBox("Root_050116_174059_2.eml")), clean.File(InBox("Root_050116_174059_2.eml")));
    EXPECT_EQ(r.files.files.count(kept), 0u);
    EXPECT_EQ(r.File(forwarding), clean.File(forwarding));
    EXPECT_EQ(r.errors, "filcabex: " + first + ": Permission denied\nfilcabex: " + kept +
                            ": Permission denied\nfilcabex: 2 mails written to mail_anna; 2 mails not written\n");
  }
}

// An exception in the thread that writes a file stops the run as an
// interrupt would, at every number of threads: status 1, the failure on
// standard error, no file cut short left behind, no tag log. The files
// that were complete before keep their names and bytes.
TEST(MessagePoolRuns, AnExceptionInAWritingThreadStopsTheRun) {
  SetTimeZone("UTC0");
  Store store;
  store.mailboxName = "anna";
  for (int i = 0; i < 40; ++i) {
    store.records.push_back(Mail({pfc::SendTime(kSecond + i), pfc::Subject("mail " + std::to_string(i))}));
  }
  const std::string bytes = store.Build();
  const ConversionResult clean = ConvertInMemory(bytes);
  const std::string throwing = InBox("Root_050116_174109.eml");  // the tenth mail
  ASSERT_FALSE(clean.File(throwing).empty());
  for (const char* jobs : {"1", "2", "8"}) {
    SCOPED_TRACE(testing::Message() << "-j " << jobs);
    const ConversionResult r = ConvertInMemory(bytes, "box.pfc", {.throwing = {throwing}}, {"-j", jobs});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find(MessageStart(kWritingThreadFailed)), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("(thrown here)"), std::string::npos) << r.errors;
    EXPECT_EQ(r.files.files.count(throwing), 0u);
    EXPECT_EQ(r.files.files.count("box.pfc.txt"), 0u);
    for (const auto& [path, content] : r.files.files) {
      if (path == "box.pfc") continue;
      SCOPED_TRACE(path);
      EXPECT_EQ(content, clean.File(path));
    }
  }
}

// The pool on its own, with closings held back until the test lets them
// go: Submit stops handing jobs over at each bound, and the files open at
// once stay within it. Every job has a series of its own, so that none
// waits for another's turn.
TEST(MessagePool, WorkInFlightStaysWithinItsBounds) {
  SetTimeZone("UTC0");
  struct BoundCase {
    std::string what;
    std::size_t weight;  // of each job, its own part included
    std::size_t bound;   // how many jobs may be in flight
  };
  const std::vector<BoundCase> cases = {
      {"light jobs: the number", 0, kJobsInFlight},
      {"a quarter of the weight each", kBytesInFlight / 4, 4},
      {"a job heavier than the weight goes alone", 2 * kBytesInFlight, 1},
  };
  Store store;
  store.mailboxName = "anna";
  store.records.push_back(Mail({pfc::SendTime(kSecond), pfc::Subject("a")}));
  MemoryFileSystem memory;
  memory.files["box.pfc"] = store.Build();
  memory.directories.insert("out");
  for (const int workers : {2, 8}) {
    for (const BoundCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << workers << " workers");
      std::promise<void> gate;
      const std::shared_future<void> closingsGo = gate.get_future().share();
      std::atomic<std::size_t> open{0};
      std::atomic<std::size_t> mostOpen{0};
      FileFaults faults;
      faults.onOpen = [&](const std::string&) {
        const std::size_t now = ++open;
        if (now > mostOpen.load()) mostOpen.store(now);  // opened on one thread
      };
      faults.onClose = [&](const std::string&) {
        closingsGo.wait();
        --open;
      };
      FaultyFileSystem files(memory, std::move(faults));
      StringSink console;
      auto reader = [&] {
        auto opened = std::make_unique<StoreReader>(OrNull(files.OpenForReading("box.pfc")), console);
        EXPECT_TRUE(opened->Open());
        return opened;
      };
      std::unique_ptr<StoreReader> caller = reader();
      std::vector<std::unique_ptr<StoreReader>> readers;
      for (int i = 0; i < workers; ++i) readers.push_back(reader());
      MessageFiles messageFiles(files, OutputFormat::kEml, "out");
      const std::size_t total = c.bound + 3;
      std::vector<std::shared_ptr<MessageJob>> jobs;
      for (std::size_t i = 0; i < total; ++i) {
        auto job = std::make_shared<MessageJob>();
        job->mails.push_back({nullptr, caller->RecordOffset(caller->FirstItem()), caller->FirstItem(), 0});
        job->folder = "Root";
        job->name = OutputName{"out", "m" + std::to_string(i), ".eml"};
        job->series = "m" + std::to_string(i);
        job->weight = c.weight > kMessageJobWeight ? c.weight - kMessageJobWeight : 0;
        jobs.push_back(std::move(job));
      }
      std::atomic<std::size_t> submitted{0};
      {
        MessagePool pool(messageFiles, *caller, "x.invalid", workers, std::move(readers));
        std::thread submitter([&] {
          for (const std::shared_ptr<MessageJob>& job : jobs) {
            pool.Submit(job);
            ++submitted;
          }
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (submitted.load() < c.bound && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Long enough for one job too many to show.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(submitted.load(), c.bound);
        EXPECT_LE(mostOpen.load(), c.bound);
        gate.set_value();
        submitter.join();
        pool.WakeOpener();  // as before the caller waits for a job
        for (const std::shared_ptr<MessageJob>& job : jobs) job->WaitForEnd();
      }
      EXPECT_EQ(submitted.load(), total);
      EXPECT_LE(mostOpen.load(), c.bound);
      for (const std::shared_ptr<MessageJob>& job : jobs) {
        EXPECT_TRUE(job->file && job->file->Close().Ok()) << job->consoleName;
      }
    }
  }
}

}  // namespace
}  // namespace filcabex
