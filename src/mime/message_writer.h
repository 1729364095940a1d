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
#include <vector>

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

// One mail of a chain of forwarding, and how often it was written before
// in the run (mime/body_part.h: what a later writing does otherwise).
struct ChainedMail {
  const MailRecord* record = nullptr;
  int earlierWritings = 0;
};

// Writes the first mail of `chain`, the mail of the file, with the mails it
// forwards embedded: `chain[i + 1]` is the mail that `chain[i]` forwards,
// as far as the caller could find it (not in the store, a circle of
// forwards or the nesting bound end a chain). A mail at the end of the
// chain that forwards one has a forwarded part saying that the message is
// not available. Each Message-ID covers the mails below it.
void WriteMessage(const std::vector<ChainedMail>& chain, ByteSink& out, ByteSink& console,
                  std::string_view contentIdDomain = ContentIdDomain);

// Writes a mail alone, at its first writing.
void WriteMessage(const MailRecord& record, ByteSink& out, ByteSink& console,
                  std::string_view contentIdDomain = ContentIdDomain);

}  // namespace filcabex
