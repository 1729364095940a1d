// Forwarded mails held in memory, for tests of the message writer and the
// reference writings the second pass is compared with.
//
// Each mail may be linked to the mail it forwards. Write writes a mail with
// WriteMessage, with the chain of linked mails that the second pass's
// ForwardPlan (driver/forward_plan.h) gives it, the ids the records hold at
// the writing. Every mail is written with the number of its writings so
// far.
#pragma once

#include <cstddef>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/byte_io.h"
#include "common/content_id_domain.h"
#include "decode/mail_record.h"
#include "driver/forward_plan.h"
#include "mime/message_writer.h"

namespace filcabex {

class LinkedForwards final {
 public:
  // `mail` forwards `forwarded`; both must outlive the writings.
  void Link(const MailRecord& mail, const MailRecord& forwarded) { links_[Number(mail)] = Number(forwarded); }

  void Write(const MailRecord& record, ByteSink& out, ByteSink& console,
             std::string_view contentIdDomain = ContentIdDomain) {
    const int first = Number(record);
    ForwardPlan plan;
    for (const MailRecord* mail : mails_) plan.Keep({0, mail->mailId, mail->forwardedId});
    for (const auto& [mail, forwarded] : links_) plan.Link(mail, forwarded);
    std::vector<ChainedMail> chain;
    for (const ForwardPlan::Level& level : plan.TakeChain(first)) {
      const MailRecord* mail = mails_[static_cast<std::size_t>(level.kept)];
      chain.push_back({mail, writings_[mail]++});
    }
    WriteMessage(chain, out, console, contentIdDomain);
  }

 private:
  // The mail's number in the plan, given at its first sight.
  int Number(const MailRecord& mail) {
    const auto [known, added] = numbers_.emplace(&mail, static_cast<int>(mails_.size()));
    if (added) mails_.push_back(&mail);
    return known->second;
  }

  std::vector<const MailRecord*> mails_;
  std::unordered_map<const MailRecord*, int> numbers_;
  std::map<int, int> links_;  // by the numbers of the mails
  std::unordered_map<const MailRecord*, int> writings_;
};

}  // namespace filcabex
