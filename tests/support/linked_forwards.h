// Forwarded mails held in memory, for tests of the message writer and the
// reference writings the second pass is compared with.
//
// Each mail may be linked to the mail it forwards. Write writes a mail with
// WriteMessage, handing out the linked mails as the converter's second pass
// hands out the kept ones: a mail without a link, or whose linked mail is
// already being written further up the chain (a circle of forwards), gets
// none, and its forwarded part says that the message is not available.
// Every mail is written with the number of its writings so far.
#pragma once

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/byte_io.h"
#include "common/content_id_domain.h"
#include "decode/mail_record.h"
#include "mime/message_writer.h"

namespace filcabex {

class LinkedForwards final : public ForwardedMails {
 public:
  // `mail` forwards `forwarded`; both must outlive the writings.
  void Link(const MailRecord& mail, const MailRecord& forwarded) { links_[&mail] = &forwarded; }

  void Write(const MailRecord& record, ByteSink& out, ByteSink& console,
             std::string_view contentIdDomain = ContentIdDomain) {
    chain_.assign(1, &record);
    WriteMessage(record, out, console, contentIdDomain, this, writings_[&record]++);
    chain_.clear();
  }

  ForwardedMail TakeForwardedMail() override {
    const auto link = links_.find(chain_.back());
    if (link == links_.end() || std::find(chain_.begin(), chain_.end(), link->second) != chain_.end()) {
      return {};
    }
    chain_.push_back(link->second);
    return {link->second, writings_[link->second]++};
  }
  void ForwardedMailWritten() override { chain_.pop_back(); }

 private:
  std::unordered_map<const MailRecord*, const MailRecord*> links_;
  std::unordered_map<const MailRecord*, int> writings_;
  std::vector<const MailRecord*> chain_;  // the mails being written, outermost first
};

}  // namespace filcabex
