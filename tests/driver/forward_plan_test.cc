#include "driver/forward_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "mime/message_writer.h"

namespace filcabex {
namespace {

// A kept mail of a case: its ids, and whether it has a file of its own.
struct KeptMail {
  std::int32_t mailId;
  std::int32_t forwardedId;
  bool hasContent = true;
};

// One mail of a chain: the kept mail by its number, its earlier writings.
using Level = std::pair<int, int>;

struct Planned {
  int lost = 0;
  std::vector<std::vector<Level>> chains;  // of the mails with content, in order
};

// The second pass over `mails`: each kept mail takes item 100 + its number.
Planned Plan(const std::vector<KeptMail>& mails) {
  ForwardPlan plan;
  for (std::size_t i = 0; i < mails.size(); ++i) {
    EXPECT_EQ(plan.Keep({static_cast<std::int32_t>(100 + i), mails[i].mailId, mails[i].forwardedId}),
              static_cast<int>(i));
  }
  Planned planned;
  planned.lost = plan.LinkByIds();
  for (std::size_t i = 0; i < mails.size(); ++i) {
    if (!mails[i].hasContent) continue;
    std::vector<Level>& levels = planned.chains.emplace_back();
    for (const ForwardPlan::Level& level : plan.TakeChain(static_cast<int>(i))) {
      EXPECT_EQ(level.item, 100 + level.kept);
      levels.emplace_back(level.kept, level.earlierWritings);
    }
  }
  return planned;
}

TEST(ForwardPlan, ChainsAndWritings) {
  struct Case {
    const char* what;
    std::vector<KeptMail> mails;
    int lost;
    std::vector<std::vector<Level>> chains;
  };
  const std::vector<Case> cases = {
      {"three levels, each mail written again in every chain it is in",
       {{1, 2}, {2, 3}, {3, 0}},
       0,
       {{{0, 0}, {1, 0}, {2, 0}}, {{1, 1}, {2, 1}}, {{2, 2}}}},
      {"the forwarded mail comes first", {{3, 0}, {2, 3}}, 0, {{{0, 0}}, {{1, 0}, {0, 1}}}},
      {"a mail forwarding itself", {{7, 7}}, 0, {{{0, 0}}}},
      {"two forwarding each other", {{1, 2}, {2, 1}}, 0, {{{0, 0}, {1, 0}}, {{1, 1}, {0, 1}}}},
      {"a circle of three entered in its middle",
       {{1, 2}, {2, 3}, {3, 1}},
       0,
       {{{0, 0}, {1, 0}, {2, 0}}, {{1, 1}, {2, 1}, {0, 1}}, {{2, 2}, {0, 2}, {1, 2}}}},
      {"a lost forward ends the chain", {{0, 99}, {1, 99}}, 2, {{{0, 0}}, {{1, 0}}}},
      {"a lost forward down the chain", {{0, 5}, {5, 99}}, 1, {{{0, 0}, {1, 0}}, {{1, 1}}}},
      {"a mail forwarding none, with or without an id", {{4, 0}, {0, 0}}, 0, {{{0, 0}}, {{1, 0}}}},
      {"a mail without content is embedded, without a file of its own",
       {{0, 8}, {8, 0, false}},
       0,
       {{{0, 0}, {1, 0}}}},
      {"the first kept mail of an id is the forwarded one",
       {{5, 0}, {5, 0}, {0, 5}},
       0,
       {{{0, 0}}, {{1, 0}}, {{2, 0}, {0, 1}}}},
      {"a forward of id 0 is none", {{0, 0}, {0, 0}}, 0, {{{0, 0}}, {{1, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Planned planned = Plan(c.mails);
    EXPECT_EQ(planned.lost, c.lost);
    EXPECT_EQ(planned.chains, c.chains);
  }
}

// A line of forwards longer than the nesting bound: every chain stops at
// the bound, and the mails past it are not written in it.
TEST(ForwardPlan, ChainsStopAtTheNestingBound) {
  std::vector<KeptMail> mails;
  const int count = kMaxForwardDepth + 2;
  for (int i = 0; i < count; ++i) mails.push_back({i + 1, i + 1 < count ? i + 2 : 0});
  const Planned planned = Plan(mails);
  ASSERT_EQ(planned.chains.size(), static_cast<std::size_t>(count));
  for (int first = 0; first < count; ++first) {
    const std::vector<Level>& chain = planned.chains[static_cast<std::size_t>(first)];
    ASSERT_EQ(chain.size(), static_cast<std::size_t>(std::min(kMaxForwardDepth, count - first))) << first;
    EXPECT_EQ(chain.front().first, first);
    EXPECT_EQ(chain.back().first, first + static_cast<int>(chain.size()) - 1);
    // A mail was written once in each chain before that reached it: those
    // of the mails up to the bound in front of it.
    for (const Level& level : chain) {
      EXPECT_EQ(level.second, first - std::max(0, level.first - (kMaxForwardDepth - 1))) << first << " " << level.first;
    }
  }
}

// Links given by hand take the place of those of the ids.
TEST(ForwardPlan, LinksGivenByHand) {
  ForwardPlan plan;
  const int outer = plan.Keep({10, 0, 1});
  const int inner = plan.Keep({11, 0, 0});
  plan.Link(outer, inner);
  const ForwardPlan::Chain chain = plan.TakeChain(outer);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[1].item, 11);
  EXPECT_EQ(plan.TakeChain(inner).front().earlierWritings, 1);
}

}  // namespace
}  // namespace filcabex
