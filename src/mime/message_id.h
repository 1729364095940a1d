// The Message-ID of a mail: "<" 32 lower-case hexadecimal digits "@" the
// content-id domain ">".
//
// The digits are a 128-bit hash (XXH3-128) over what the store holds for the
// mail, never over what the writer makes of it: the header fields as decoded,
// the send time as stored (its items, not the local time they give), the
// body text as stored, every picture's id and bytes, the attachment's name
// and path, and the Message-ID hash of the mail it forwards. So the same mail
// gets the same ID in every run, time zone and output format, two copies of
// one mail in a store get one ID, and mails that differ in any of these get
// different ones. The bytes hashed are listed, field by field, in
// docs/message_format.md; they must never change, or the IDs of earlier
// conversions would.

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decode/mail_record.h"

namespace filcabex {

using MessageIdHash = std::array<std::uint8_t, 16>;

// The mail's Message-ID hash. `forwarded`: the hash of the mail it forwards,
// when that mail is embedded; for a mail that forwards one the store does
// not hold (or that cannot be embedded here), nothing. Ignored for a mail
// that forwards nothing.
MessageIdHash MessageHash(const MailRecord& record, const std::optional<MessageIdHash>& forwarded);

// The same in two steps, for a caller that keeps the hash of a mail's own
// content to combine it with several forwarded mails: the hash of what the
// store holds for the mail alone, then the Message-ID hash of a mail of
// that content hash forwarding the mail of id `forwardedId` (0: none).
MessageIdHash ContentHash(const MailRecord& record);
MessageIdHash MessageHash(const MessageIdHash& content, std::int32_t forwardedId,
                          const std::optional<MessageIdHash>& forwarded);

// One mail of a chain in which each mail forwards the next: the hash of
// its own content and the id of the mail it forwards (0: none).
struct ChainedContent {
  MessageIdHash content;
  std::int32_t forwardedId = 0;
};
// The Message-ID hashes of the mails of such a chain, in its order. Each
// covers the hash of the mail after it, so they are made from the chain's
// end; the last mail forwards nothing, or a mail that is not available.
std::vector<MessageIdHash> ChainHashes(const std::vector<ChainedContent>& chain);

// "<hash in hexadecimal@domain>".
std::string MessageIdText(const MessageIdHash& hash, std::string_view domain);

}  // namespace filcabex
