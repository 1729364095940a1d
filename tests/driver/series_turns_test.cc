#include "driver/series_turns.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/message_job.h"

namespace filcabex {
namespace {

// A job of series `series` (a letter) whose name has index `index`;
// `opened` false: its file could not be opened.
std::shared_ptr<MessageJob> Job(char series, std::uint32_t index, bool opened = true) {
  auto job = std::make_shared<MessageJob>();
  job->series = std::string(1, series);
  job->name.index = index;
  job->consoleName = job->series + std::to_string(index) + (opened ? "" : "!");
  return job;
}

struct Case {
  std::string what;
  // The steps in the order they happen, as words: "+a1" hands out job 1
  // of series a, "a1" makes it arrive, "a1!" arrive with no file.
  std::string steps;
  // The jobs in the order their turns come (each closed, then passed).
  std::string closed;
};

TEST(SeriesTurns, TurnsComeInTheOrderOfEachSeries) {
  const std::vector<Case> cases = {
      {"in order", "+a1 +a2 +a3 a1 a2 a3", "a1 a2 a3"},
      {"out of order: the first one closes the others", "+a1 +a2 +a3 a3 a2 a1", "a1 a2 a3"},
      {"one late in the middle", "+a1 +a2 +a3 a1 a3 a2", "a1 a2 a3"},
      {"handed out while the series waits", "+a1 +a2 a2 +a3 a3 a1", "a1 a2 a3"},
      {"a series that comes back after it was through goes on from there", "+a1 +a2 a2 a1 +a5 +a6 a6 a5",
       "a1 a2 a5 a6"},
      {"series do not wait for each other", "+a1 +b1 +a2 +b2 b2 a2 b1 a1", "b1 b2 a1 a2"},
      {"a job with no file passes its turn", "+a1 +a2 +a3 a3 a2! a1", "a1 a2! a3"},
      {"a job with no file is passed by the one before", "+a1 +a2 a1! a2", "a1! a2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SeriesTurns turns;
    std::string closed;
    std::istringstream steps(c.steps);
    for (std::string step; steps >> step;) {
      const bool give = step[0] == '+';
      if (give) step.erase(0, 1);
      const bool opened = step.back() != '!';
      std::shared_ptr<MessageJob> job = Job(step[0], static_cast<std::uint32_t>(std::stoul(step.substr(1))), opened);
      if (give) {
        turns.Give(*job);
        continue;
      }
      if (!turns.Arrive(job)) {
        EXPECT_EQ(job, nullptr);
        continue;
      }
      while (job) {
        closed += (closed.empty() ? "" : " ") + job->consoleName;
        job = turns.Pass(*job);
      }
    }
    EXPECT_EQ(closed, c.closed);
  }
}

}  // namespace
}  // namespace filcabex
