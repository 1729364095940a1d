#include "common/write_behind.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <vector>

namespace filcabex {
namespace {

TEST(WriteBehind, RunsEveryJobInTheOrderOfPostingBeforeItGoes) {
  std::vector<int> order;
  {
    WriteBehind writer(64 * 1024);
    for (int i = 0; i < 5000; ++i) writer.Post([&order, i] { order.push_back(i); }, i % 3 * 1000);
  }
  ASSERT_EQ(order.size(), 5000u);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
}

// Bytes on their way are bounded: a Post that would pass the limit waits
// until earlier jobs have run.
TEST(WriteBehind, PostWaitsWhileTooManyBytesAreOnTheirWay) {
  WriteBehind writer(20000);
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  writer.Post([open] { open.wait(); }, 0);
  writer.Post([] {}, 10000);  // still within the limit
  std::future<void> third = std::async(std::launch::async, [&writer] { writer.Post([] {}, 10000); });
  EXPECT_EQ(third.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  gate.set_value();
  third.get();
}

// Jobs are numbered in the order of posting; the caller learns when one
// has run, and what it did.
TEST(WriteBehind, TellsWhenAJobHasRun) {
  WriteBehind writer;
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  bool done = false;
  const std::uint64_t first = writer.Post([open] { open.wait(); }, 0);
  const std::uint64_t second = writer.Post([&done] { done = true; }, 0);
  EXPECT_EQ(second, first + 1);
  EXPECT_FALSE(writer.HasRun(first));
  EXPECT_FALSE(writer.HasRun(second));
  gate.set_value();
  writer.WaitUntilRun(second);
  EXPECT_TRUE(writer.HasRun(first));
  EXPECT_TRUE(done);
}

TEST(WriteBehind, BuffersGivenBackAreHandedOutAgainEmpty) {
  WriteBehind writer;
  std::string buffer = writer.TakeBuffer();
  buffer.assign(70000, 'x');
  const std::size_t capacity = buffer.capacity();
  writer.GiveBack(std::move(buffer));
  const std::string again = writer.TakeBuffer();
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(again.capacity(), capacity);
  EXPECT_EQ(writer.TakeBuffer().capacity(), std::string().capacity());
}

}  // namespace
}  // namespace filcabex
