#include "driver/ordered_console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace filcabex {
namespace {

// A file whose closing ends with the outcome `closed` is given, from this
// thread or another.
class ClosingFile final : public ByteSink {
 public:
  explicit ClosingFile(std::future<bool> closed) : closed_(closed.share()) {}
  void Write(std::string_view) override {}
  bool Close() override { return closed_.get(); }
  bool ClosingEnded() override {
    return closed_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

 private:
  std::shared_future<bool> closed_;
};

std::unique_ptr<ByteSink> Closing(std::promise<bool>& closed) {
  return std::make_unique<ClosingFile>(closed.get_future());
}

std::unique_ptr<ByteSink> Ready(bool outcome) {
  std::promise<bool> closed;
  closed.set_value(outcome);
  return Closing(closed);
}

// Text written after a closing waits for its outcome; the report of a
// failed file stands where the file was closed, whenever the outcome comes.
TEST(OrderedConsole, KeepsReportsWhereTheFilesWereClosed) {
  StringSink console;
  OrderedConsole ordered(console);
  std::promise<bool> first;
  std::promise<bool> second;
  ordered.Write("a.");
  ordered.AddClosing(Closing(first), "<first lost>");
  ordered.Write("b.");
  ordered.AddClosing(Closing(second), "<second lost>");
  ordered.Write("c.");
  ordered.Flush();
  EXPECT_EQ(console.Text(), "a.");

  second.set_value(false);  // the later outcome first: it still waits
  ordered.Flush();
  EXPECT_EQ(console.Text(), "a.");

  first.set_value(true);
  ordered.Write("d.");
  EXPECT_EQ(console.Text(), "a.b.<second lost>c.d.");
  EXPECT_FALSE(ordered.Settle());
}

TEST(OrderedConsole, ClosingsDoneAtOnceChangeNothing) {
  StringSink console;
  OrderedConsole ordered(console);
  ordered.Write("x");
  ordered.AddClosing(Ready(true), "<lost>");
  ordered.Write("y");
  ordered.AddClosing(Ready(false), "<lost>");
  ordered.Write("z");
  EXPECT_EQ(console.Text(), "xy<lost>z");
  EXPECT_FALSE(ordered.Settle());

  StringSink clean;
  OrderedConsole allWritten(clean);
  allWritten.AddClosing(Ready(true), "<lost>");
  EXPECT_TRUE(allWritten.Settle());
}

TEST(OrderedConsole, SettleWaitsForEveryClosing) {
  StringSink console;
  OrderedConsole ordered(console);
  std::promise<bool> closed;
  ordered.AddClosing(Closing(closed), "<lost>");
  ordered.Write("after");
  std::future<void> later = std::async(std::launch::async, [&closed] { closed.set_value(false); });
  EXPECT_FALSE(ordered.Settle());
  EXPECT_EQ(console.Text(), "<lost>after");
  later.get();
}

// On a terminal too, a flush passes on what is settled and does not wait
// for the closings.
TEST(OrderedConsole, FlushOnATerminalDoesNotWaitForTheClosings) {
  struct Terminal final : ByteSink {
    void Write(std::string_view bytes) override { text.append(bytes); }
    bool IsTerminal() const override { return true; }
    bool Close() override { return true; }
    std::string text;
  } terminal;
  OrderedConsole ordered(terminal);
  std::promise<bool> closed;
  ordered.AddClosing(Closing(closed), "<lost>");
  ordered.Write(".");
  ordered.Flush();
  EXPECT_EQ(terminal.text, "");
  closed.set_value(true);
  ordered.Flush();
  EXPECT_EQ(terminal.text, ".");
}

}  // namespace
}  // namespace filcabex
