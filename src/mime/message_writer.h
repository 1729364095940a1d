// Writing one MailRecord as a complete MIME message.
//
// WriteMessage writes the header lines, the Date line (local time and its
// offset from UTC), the Message-ID (mime/message_id.h: a hash of what the
// store holds for the mail and the mails it forwards), "MIME-Version: 1.0"
// and the parts the mail has: the body
// part, the forwarded mail embedded as a message/rfc822 entity, and a short
// text part naming the attachment. Two or more parts, or the attachment
// note alone, are framed as multipart/mixed; a forwarded mail alone is the
// message's message/rfc822 body. The records are only read; what a
// further writing of the same mail does otherwise is said by the number of
// its earlier writings (mime/body_part.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/byte_io.h"
#include "common/content_id_domain.h"
#include "decode/mail_record.h"

namespace filcabex {

// Forwarded mails nest at most this deep; below it the forwarded part says
// that the message is not available.
inline constexpr int kMaxForwardDepth = 100;

// "----=_NextPart_", the date (or, without one, the mail id) as eight
// hexadecimal digits, "@" and the domain.
std::string MessageBoundary(const MailRecord& record, std::string_view contentIdDomain);

// Hands out the mails that forwarding mails embed, for writers that do not
// keep every mail in memory. TakeForwardedMail returns the mail that the
// last mail of the current chain (the mail of the file, then each mail
// taken since) forwards, ready to be written, or null when it is not
// available (not found, or already in the chain); ForwardedMailWritten is
// called once that mail has been written, and ends its place in the chain.
// The writer takes the whole chain before it writes the first line (each
// Message-ID covers the mails forwarded below it), and the mails are
// written, and given back, the innermost first.
struct ForwardedMail {
  const MailRecord* record = nullptr;
  int earlierWritings = 0;  // how often that mail was written before in the run
};

class ForwardedMails {
 public:
  virtual ~ForwardedMails() = default;
  virtual ForwardedMail TakeForwardedMail() = 0;
  virtual void ForwardedMailWritten() = 0;
};

// A forwarding mail embeds what `forwarded` hands out; without `forwarded`
// its forwarded part says that the message is not available.
// `earlierWritings`: how often `record` was written before in the run.
void WriteMessage(const MailRecord& record, ByteSink& out, ByteSink& console,
                  std::string_view contentIdDomain = ContentIdDomain,
                  ForwardedMails* forwarded = nullptr, int earlierWritings = 0);

}  // namespace filcabex
