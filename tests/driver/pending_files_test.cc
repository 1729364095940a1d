#include "driver/pending_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace filcabex {
namespace {

// A file whose closing ends with the outcome `closed` is given, from this
// thread or another.
class ClosingFile final : public OutputFile {
 public:
  explicit ClosingFile(std::future<bool> closed) : closed_(closed.share()) {}
  void Write(std::string_view) override {}
  FileStatus Close() override { return closed_.get() ? FileStatus() : FileStatus::Failed({}); }
  bool ClosingEnded() override {
    return closed_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  Placement Placed() const override { return Placement::kNone; }
  std::filesystem::path PlacedPath() const override { return {}; }
  void Discard() override {}
  void SetTime(std::int64_t) override {}
  std::unique_ptr<OutputFile> StartPart() override { return nullptr; }

 private:
  std::shared_future<bool> closed_;
};

std::unique_ptr<OutputFile> Closing(std::promise<bool>& closed) {
  return std::make_unique<ClosingFile>(closed.get_future());
}

std::unique_ptr<OutputFile> Ready(bool outcome) {
  std::promise<bool> closed;
  closed.set_value(outcome);
  return Closing(closed);
}

// A message written, its file closing with that file's outcome.
std::shared_ptr<MessageJob> Finished(std::unique_ptr<OutputFile> file, const char* failureReport) {
  auto job = std::make_shared<MessageJob>();
  job->file = std::move(file);
  job->failureReport = failureReport;
  job->End();
  return job;
}

// Text written after a closing waits for its outcome; the report of a
// failed file stands where the file was closed, whenever the outcome comes.
TEST(PendingFiles, KeepsReportsWhereTheFilesWereClosed) {
  StringSink console;
  OrderedConsole ordered(console);
  PendingFiles files(ordered);
  std::promise<bool> first;
  std::promise<bool> second;
  ordered.Write("a.");
  files.Add(Finished(Closing(first), "<first lost>"));
  ordered.Write("b.");
  files.Add(Finished(Closing(second), "<second lost>"));
  ordered.Write("c.");
  files.TakeSettled();
  ordered.Flush();
  EXPECT_EQ(console.Text(), "a.");

  second.set_value(false);  // the later outcome first: it still waits
  files.TakeSettled();
  ordered.Flush();
  EXPECT_EQ(console.Text(), "a.");

  first.set_value(true);
  ordered.Write("d.");
  files.TakeSettled();
  EXPECT_EQ(console.Text(), "a.b.<second lost>c.d.");
  EXPECT_FALSE(files.WaitForAll());
}

TEST(PendingFiles, ClosingsDoneAtOnceChangeNothing) {
  StringSink console;
  OrderedConsole ordered(console);
  PendingFiles files(ordered);
  ordered.Write("x");
  files.Add(Finished(Ready(true), "<lost>"));
  ordered.Write("y");
  files.Add(Finished(Ready(false), "<lost>"));
  ordered.Write("z");
  EXPECT_EQ(console.Text(), "xy<lost>z");
  EXPECT_FALSE(files.WaitForAll());

  StringSink clean;
  OrderedConsole cleanOrdered(clean);
  PendingFiles allWritten(cleanOrdered);
  allWritten.Add(Finished(Ready(true), "<lost>"));
  EXPECT_TRUE(allWritten.WaitForAll());
}

TEST(PendingFiles, WaitForAllWaitsForEveryClosing) {
  StringSink console;
  OrderedConsole ordered(console);
  PendingFiles files(ordered);
  std::promise<bool> closed;
  files.Add(Finished(Closing(closed), "<lost>"));
  ordered.Write("after");
  std::future<void> later = std::async(std::launch::async, [&closed] { closed.set_value(false); });
  EXPECT_FALSE(files.WaitForAll());
  EXPECT_EQ(console.Text(), "<lost>after");
  later.get();
}

// On a terminal too, a flush passes on what is settled and does not wait
// for the closings.
TEST(PendingFiles, FlushOnATerminalDoesNotWaitForTheClosings) {
  struct Terminal final : ByteSink {
    void Write(std::string_view bytes) override { text.append(bytes); }
    bool IsTerminal() const override { return true; }
    FileStatus Close() override { return {}; }
    std::string text;
  } terminal;
  OrderedConsole ordered(terminal);
  PendingFiles files(ordered);
  std::promise<bool> closed;
  files.Add(Finished(Closing(closed), "<lost>"));
  ordered.Write(".");
  files.TakeSettled();
  ordered.Flush();
  EXPECT_EQ(terminal.text, "");
  closed.set_value(true);
  files.TakeSettled();
  ordered.Flush();
  EXPECT_EQ(terminal.text, ".");
}

// Whoever handed a file over hears of its outcome in the order the files
// were handed over, after its report stands on the console.
TEST(PendingFiles, TellsTheOutcomesInOrder) {
  StringSink console;
  OrderedConsole ordered(console);
  PendingFiles files(ordered);
  std::string heard;
  auto tell = [&](const char* name) {
    return [&heard, &console, name](MessageJob&, const FileStatus& closed) {
      heard += std::string(name) + (closed.Ok() ? "+" : "-") + "@" + std::to_string(console.Text().size()) + " ";
    };
  };
  std::promise<bool> first;
  files.Add(Finished(Closing(first), "<first lost>"), tell("first"));
  files.Add(Finished(Ready(true), "<second lost>"), tell("second"));
  EXPECT_EQ(heard, "");
  first.set_value(false);
  EXPECT_FALSE(files.WaitForAll());
  EXPECT_EQ(heard, "first-@12 second+@12 ");
}

// Messages finished by other threads, the later ones first: what each one
// printed stands in its place, as does the line of one whose file could not
// be opened.
TEST(PendingFiles, MessagesFinishedInAnyOrderKeepTheirPlaces) {
  StringSink console;
  OrderedConsole ordered(console);
  PendingFiles files(ordered);
  std::vector<std::shared_ptr<MessageJob>> jobs;
  for (int i = 0; i < 3; ++i) {
    jobs.push_back(std::make_shared<MessageJob>());
    ordered.Write(".");
    files.Add(jobs.back());
  }
  ordered.Write("end");
  std::thread worker([&] {
    jobs[2]->file = Ready(true);
    jobs[2]->console = "<third printed>";
    jobs[2]->End();
    jobs[1]->console = "<second not opened>";  // no file
    jobs[1]->End();
    jobs[0]->file = Ready(false);
    jobs[0]->failureReport = "<first lost>";
    jobs[0]->End();
  });
  EXPECT_FALSE(files.WaitForAll());
  worker.join();
  EXPECT_EQ(console.Text(), ".<first lost>.<second not opened>.<third printed>end");
}

}  // namespace
}  // namespace filcabex
