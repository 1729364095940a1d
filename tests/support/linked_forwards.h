// Forwarded mails held in memory, for tests of the message writer and the
// reference writings the second pass is compared with.
//
// Each mail may be linked to the mail it forwards. Write writes a mail with
// WriteMessage, with the chain of linked mails the converter's second pass
// would give it: the chain ends at a mail without a link, at one whose
// linked mail is in the chain already (a circle of forwards), or at the
// nesting bound; a forwarded part at its end says that the message is not
// available. Every mail is written with the number of its writings so far.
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

class LinkedForwards final {
 public:
  // `mail` forwards `forwarded`; both must outlive the writings.
  void Link(const MailRecord& mail, const MailRecord& forwarded) { links_[&mail] = &forwarded; }

  void Write(const MailRecord& record, ByteSink& out, ByteSink& console,
             std::string_view contentIdDomain = ContentIdDomain) {
    std::vector<ChainedMail> chain{{&record, 0}};
    const auto inChain = [&chain](const MailRecord* mail) {
      return std::any_of(chain.begin(), chain.end(), [mail](const ChainedMail& c) { return c.record == mail; });
    };
    while (chain.back().record->forwardedId != 0 && chain.size() < static_cast<std::size_t>(kMaxForwardDepth)) {
      const auto link = links_.find(chain.back().record);
      if (link == links_.end() || inChain(link->second)) break;
      chain.push_back({link->second, 0});
    }
    for (ChainedMail& mail : chain) mail.earlierWritings = writings_[mail.record]++;
    WriteMessage(chain, out, console, contentIdDomain);
  }

 private:
  std::unordered_map<const MailRecord*, const MailRecord*> links_;
  std::unordered_map<const MailRecord*, int> writings_;
};

}  // namespace filcabex
