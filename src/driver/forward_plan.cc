/*
 * Numbers kept mails by their place in kept_ and follows the links between them to build chains.
 * Mails are kept first, then linked, then TakeChain reads the links and advances the writing
 * counts.
 */
#include "driver/forward_plan.h"

#include <algorithm>
#include <unordered_map>

#include "mime/message_writer.h"

namespace filcabex {

int ForwardPlan::Keep(const Mail& mail) {
  kept_.push_back({mail});
  return static_cast<int>(kept_.size() - 1);
}

void ForwardPlan::Link(int mail, int forwarded) { kept_[static_cast<std::size_t>(mail)].forwarded = forwarded; }

int ForwardPlan::LinkByIds() {
  // The first kept mail of each id, found without walking the list.
  std::unordered_map<std::int32_t, int> byId;
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    // emplace leaves an existing entry alone: with mails of id 7 at 0 and 3, the map holds 0.
    if (kept_[i].mail.mailId != 0) byId.emplace(kept_[i].mail.mailId, static_cast<int>(i));
  }
  int lost = 0;
  // A second pass, because a mail may forward one that was kept after it.
  for (Kept& kept : kept_) {
    if (kept.mail.forwardedId == 0) continue;
    const auto found = byId.find(kept.mail.forwardedId);
    kept.forwarded = found == byId.end() ? -1 : found->second;
    if (kept.forwarded < 0) ++lost;
  }
  return lost;
}

ForwardPlan::Chain ForwardPlan::TakeChain(int first) {
  std::vector<int> mails{first};
  while (mails.size() < static_cast<std::size_t>(kMaxForwardDepth)) {
    const Kept& last = kept_[static_cast<std::size_t>(mails.back())];
    if (last.mail.forwardedId == 0 || last.forwarded < 0) break;
    if (std::find(mails.begin(), mails.end(), last.forwarded) != mails.end()) break;
    mails.push_back(last.forwarded);
  }
  Chain chain;
  chain.reserve(mails.size());
  for (const int mail : mails) {
    Kept& kept = kept_[static_cast<std::size_t>(mail)];
    // The chain gets the count before the increment: 0 at a mail's first writing, 1 at its next.
    chain.push_back({mail, kept.mail.item, kept.writings++});
  }
  return chain;
}

}  // namespace filcabex
