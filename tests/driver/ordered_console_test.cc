#include "driver/ordered_console.h"

#include <gtest/gtest.h>

#include <future>

namespace filcabex {
namespace {

std::shared_future<bool> Ready(bool outcome) {
  std::promise<bool> closed;
  closed.set_value(outcome);
  return closed.get_future().share();
}

// Text written after a closing waits for its outcome; the report of a
// failed file stands where the file was closed, whenever the outcome comes.
TEST(OrderedConsole, KeepsReportsWhereTheFilesWereClosed) {
  StringSink console;
  OrderedConsole ordered(console);
  std::promise<bool> first;
  std::promise<bool> second;
  ordered.Write("a.");
  ordered.AddClosing(first.get_future(), "<first lost>");
  ordered.Write("b.");
  ordered.AddClosing(second.get_future(), "<second lost>");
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
  ordered.AddClosing(closed.get_future(), "<lost>");
  ordered.Write("after");
  std::future<void> later = std::async(std::launch::async, [&closed] { closed.set_value(false); });
  EXPECT_FALSE(ordered.Settle());
  EXPECT_EQ(console.Text(), "<lost>after");
  later.get();
}

// On a terminal a flush waits, so that the progress marks are seen as they
// are flushed.
TEST(OrderedConsole, FlushOnATerminalWaitsForTheClosings) {
  struct Terminal final : ByteSink {
    void Write(std::string_view bytes) override { text.append(bytes); }
    bool IsTerminal() const override { return true; }
    bool Close() override { return true; }
    std::string text;
  } terminal;
  OrderedConsole ordered(terminal);
  std::promise<bool> closed;
  ordered.AddClosing(closed.get_future(), "<lost>");
  ordered.Write(".");
  std::future<void> later = std::async(std::launch::async, [&closed] { closed.set_value(true); });
  ordered.Flush();
  EXPECT_EQ(terminal.text, ".");
  later.get();
}

}  // namespace
}  // namespace filcabex
