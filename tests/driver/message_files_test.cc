// The parts of an mbox file written by several threads: the file holds
// them in the order they were opened, whatever order they are written and
// ended in, and a part not written whole is cut back out.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "driver/message_files.h"
#include "support/faulty_file_system.h"
#include "support/memory_file_system.h"
#include "support/run_in_memory.h"

namespace filcabex {
namespace {

// One step on a part, by its number in the order of opening.
struct Step {
  enum Kind { kWrite, kEnd } kind;
  std::size_t part;
};

struct PartsCase {
  const char* name;
  std::vector<std::size_t> sizes;  // the bytes of each part
  std::vector<Step> steps;         // every part is written once and ended once
  std::optional<std::size_t> room{};  // what the device takes
  std::vector<bool> whole{};       // which parts reach the file (empty: all)
};

void PrintTo(const PartsCase& c, std::ostream* out) { *out << c.name; }

constexpr std::size_t kLong = 700 * 1024;  // a message longer than what a part gathers before it asks again

// Part i holds `size` copies of the letter 'a' + i.
std::string PartBytes(std::size_t i, std::size_t size) { return std::string(size, static_cast<char>('a' + i)); }

class MailboxParts : public testing::TestWithParam<PartsCase> {};

TEST_P(MailboxParts, KeepTheOrderTheyWereOpenedIn) {
  const PartsCase& c = GetParam();
  MemoryFileSystem memory;
  ASSERT_TRUE(memory.CreateDirectory("out").Ok());
  FileFaults faults;
  faults.writeLimit = c.room;
  FaultyFileSystem files(memory, faults);
  std::vector<MessageFiles::Destination> parts;
  std::string expected;
  {
    MessageFiles messageFiles(files, OutputFormat::kMbox, "out");
    StringSink errors;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      parts.push_back(messageFiles.Open("In", 0, OutputName{"out", "In", ".eml", 1}, errors));
      ASSERT_TRUE(parts.back().file);
      EXPECT_TRUE(parts.back().part);
      if (c.whole.empty() || c.whole[i]) expected += PartBytes(i, c.sizes[i]);
    }
    for (const Step& step : c.steps) {
      OutputFile& part = *parts[step.part].file;
      if (step.kind == Step::kWrite) {
        // In pieces, as a message is written line by line.
        const std::string bytes = PartBytes(step.part, c.sizes[step.part]);
        for (std::size_t at = 0; at < bytes.size(); at += 1000) part.Write(std::string_view(bytes).substr(at, 1000));
      } else {
        part.CloseInBackground();
      }
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
      EXPECT_EQ(parts[i].file->Close().Ok(), c.whole.empty() || c.whole[i]) << "part " << i;
    }
    parts.clear();
    for (const MessageFiles::MailboxFile& box : messageFiles.CloseMailboxFiles()) EXPECT_TRUE(box.complete);
  }
  const std::string& held = memory.files[NativePath("out/In.mbox")];
  EXPECT_EQ(held.size(), expected.size());
  EXPECT_TRUE(held == expected);
}

using S = Step;
INSTANTIATE_TEST_SUITE_P(
    Orders, MailboxParts,
    testing::Values(
        PartsCase{"InOrder", {10, 20, 30}, {{S::kWrite, 0}, {S::kEnd, 0}, {S::kWrite, 1}, {S::kEnd, 1},
                                            {S::kWrite, 2}, {S::kEnd, 2}}},
        PartsCase{"EndedBackwards", {10, 20, 30}, {{S::kWrite, 2}, {S::kWrite, 1}, {S::kWrite, 0}, {S::kEnd, 2},
                                                   {S::kEnd, 1}, {S::kEnd, 0}}},
        PartsCase{"LaterOnesWaitForTheFirst", {10, 20, 30}, {{S::kWrite, 0}, {S::kWrite, 1}, {S::kWrite, 2},
                                                            {S::kEnd, 2}, {S::kEnd, 1}, {S::kEnd, 0}}},
        PartsCase{"MiddleLast", {10, 20, 30, 40}, {{S::kWrite, 0}, {S::kWrite, 2}, {S::kWrite, 3}, {S::kEnd, 3},
                                                  {S::kEnd, 0}, {S::kEnd, 2}, {S::kWrite, 1}, {S::kEnd, 1}}},
        // A long part whose turn comes while it is written goes on in the
        // file itself.
        PartsCase{"TurnComesWhileWriting", {10, kLong, kLong}, {{S::kWrite, 0}, {S::kWrite, 2}, {S::kEnd, 0},
                                                                {S::kWrite, 1}, {S::kEnd, 2}, {S::kEnd, 1}}},
        // Parts that do not fit are cut back out, whichever thread appends
        // them; the parts after them still reach the file.
        PartsCase{"TooLongInTurn", {10, 50, 20}, {{S::kWrite, 0}, {S::kWrite, 1}, {S::kEnd, 0}, {S::kEnd, 1},
                                                  {S::kWrite, 2}, {S::kEnd, 2}}, 40, {true, false, true}},
        PartsCase{"TooLongOutOfTurn", {10, 50, 20}, {{S::kWrite, 2}, {S::kWrite, 1}, {S::kEnd, 2}, {S::kEnd, 1},
                                                     {S::kWrite, 0}, {S::kEnd, 0}}, 40, {true, false, true}}),
    [](const testing::TestParamInfo<PartsCase>& info) { return std::string(info.param.name); });

// Many parts written and ended by threads of their own, at once.
TEST(MailboxPartsOnThreads, KeepTheOrderTheyWereOpenedIn) {
  constexpr std::size_t kParts = 64;
  MemoryFileSystem memory;
  ASSERT_TRUE(memory.CreateDirectory("out").Ok());
  std::string expected;
  {
    MessageFiles messageFiles(memory, OutputFormat::kMbox, "out");
    StringSink errors;
    std::vector<MessageFiles::Destination> parts;
    for (std::size_t i = 0; i < kParts; ++i) {
      parts.push_back(messageFiles.Open("In", 0, OutputName{"out", "In", ".eml", 1}, errors));
      ASSERT_TRUE(parts.back().file);
      expected += PartBytes(i % 26, 100 + 37 * i);
    }
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (std::size_t i = kParts - 1 - t; i < kParts; i -= 4) {
          parts[i].file->Write(PartBytes(i % 26, 100 + 37 * i));
          parts[i].file->CloseInBackground();
          if (i < 4) break;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (MessageFiles::Destination& part : parts) EXPECT_TRUE(part.file->Close().Ok());
    parts.clear();
    messageFiles.CloseMailboxFiles();
  }
  EXPECT_TRUE(memory.files[NativePath("out/In.mbox")] == expected);
}

}  // namespace
}  // namespace filcabex
