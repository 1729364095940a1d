/*
 * Feeds timed signals to Interrupts::Take and checks how each is read: the first asks for a stop,
 * a repeat of its kind within a second is the same request, and a later repeat or a first signal
 * of another kind means end now.
 */
#include "driver/interrupts.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace filcabex {
namespace {

using Meaning = Interrupts::Meaning;

TEST(Interrupts, SignalsOfOneKindWithinASecondAreOneRequest) {
  struct Signal {
    int number;
    int afterMs;  // after the first
    Meaning meaning;
  };
  struct Case {
    const char* what;
    std::vector<Signal> signals;
  };
  // The second includes its end: a repeat at 1000 ms is still kSame, one at 1001 ms is kEndNow.
  const std::vector<Case> cases = {
      {"one", {{SIGINT, 0, Meaning::kStop}}},
      {"a pair at once", {{SIGINT, 0, Meaning::kStop}, {SIGINT, 0, Meaning::kSame}}},
      {"three within the second",
       {{SIGTERM, 0, Meaning::kStop}, {SIGTERM, 400, Meaning::kSame}, {SIGTERM, 1000, Meaning::kSame}}},
      {"the same kind later", {{SIGINT, 0, Meaning::kStop}, {SIGINT, 1001, Meaning::kEndNow}}},
      {"a pair, then one later",
       {{SIGINT, 0, Meaning::kStop}, {SIGINT, 5, Meaning::kSame}, {SIGINT, 2500, Meaning::kEndNow}}},
      {"another kind at once", {{SIGINT, 0, Meaning::kStop}, {SIGTERM, 0, Meaning::kEndNow}}},
      {"another kind between two of the first",
       {{SIGTERM, 0, Meaning::kStop}, {SIGINT, 10, Meaning::kEndNow}, {SIGTERM, 20, Meaning::kSame}}},
  };
  // Times are offsets from one start point, so the test never waits.
  const auto start = std::chrono::steady_clock::now();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Interrupts interrupts;
    for (const Signal& s : c.signals) {
      EXPECT_EQ(interrupts.Take(s.number, start + std::chrono::milliseconds(s.afterMs)), s.meaning)
          << s.number << " after " << s.afterMs << " ms";
    }
  }
}

}  // namespace
}  // namespace filcabex
