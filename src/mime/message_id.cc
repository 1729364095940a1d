/*
 * Hashes a mail in two stages and formats the result as a Message-ID. ContentHash feeds the
 * record's own fields to a Hasher, and MessageHash hashes that digest again with a tag telling
 * what the mail forwards. ChainHashes repeats the second stage from the last mail to the first,
 * handing each result to the mail before it. The order, width and tags of the values fed are the
 * format itself: changing one changes the IDs.
 */
#include "mime/message_id.h"

// The hash library is used from its header alone, so that no build (the
// Windows one included) needs more than the header.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "common/text.h"

namespace filcabex {
namespace {

// Feeds the hash with the serialization of docs/message_format.md: numbers
// little-endian; every text as its length in 8 bytes, then its bytes, so
// that no two ways of splitting bytes among fields give the same input.
class Hasher {
 public:
  Hasher() {
    XXH3_INITSTATE(&state_);
    XXH3_128bits_reset(&state_);
  }
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void Byte(std::uint8_t value) { Feed(&value, 1); }
  // `bytes` must not exceed 8, the size of `little`. Shifting keeps the result independent of the
  // host's byte order: Number(0x0102, 2) feeds 02 01.
  void Number(std::uint64_t value, int bytes) {
    std::uint8_t little[8];
    for (int i = 0; i < bytes; ++i) little[i] = static_cast<std::uint8_t>(value >> (8 * i));
    Feed(little, static_cast<std::size_t>(bytes));
  }
  void Count(std::size_t n) { Number(n, 8); }
  void Bytes(std::string_view bytes) {
    Count(bytes.size());
    Feed(bytes.data(), bytes.size());
  }
  // A field of the mail: 0 when it is absent, 1 and its text when present.
  void Field(const TextField& field) {
    // The leading byte keeps an absent field apart from a present but empty one, which feeds 1 and
    // a length of zero.
    Byte(field.Present() ? 1 : 0);
    if (field.Present()) Bytes(field.text);
  }
  // Needs no length in front, as a hash is always 16 bytes.
  void Raw(const MessageIdHash& hash) { Feed(hash.data(), hash.size()); }

  MessageIdHash Digest() {
    // The canonical form has a fixed byte order, so every host gets the same digits.
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&state_));
    MessageIdHash hash;
    for (std::size_t i = 0; i < hash.size(); ++i) hash[i] = canonical.digest[i];
    return hash;
  }

 private:
  void Feed(const void* data, std::size_t size) { XXH3_128bits_update(&state_, data, size); }

  XXH3_state_t state_;
};

// Fields are hashed in this order, without their names; moving an entry changes the hashes.
constexpr TextField MailRecord::*kHashedHeaders[] = {
    &MailRecord::from,    &MailRecord::to,      &MailRecord::cc,      &MailRecord::bcc,
    &MailRecord::replyTo, &MailRecord::originalRecipient, &MailRecord::subject,
};

constexpr std::uint8_t kSendTimeNumber = 1;
constexpr std::uint8_t kSendTimeText = 2;
constexpr std::uint8_t kForwardsNothing = 0;
constexpr std::uint8_t kForwardedEmbedded = 1;
constexpr std::uint8_t kForwardedNotAvailable = 2;

}  // namespace

MessageIdHash ContentHash(const MailRecord& record) {
  Hasher hasher;
  for (const auto field : kHashedHeaders) hasher.Field(record.*field);
  hasher.Count(record.sendTimes.size());
  for (const StoredSendTime& time : record.sendTimes) {
    if (time.isText) {
      hasher.Byte(kSendTimeText);
      hasher.Bytes(time.text);
    } else {
      hasher.Byte(kSendTimeNumber);
      hasher.Number(time.version, 2);
      hasher.Number(static_cast<std::uint32_t>(time.value), 4);
    }
  }
  hasher.Field(record.body);
  hasher.Count(record.images.size());
  for (const InlineImage& image : record.images) {
    hasher.Bytes(image.id.text);
    hasher.Count(image.chunks.size());
    // Each chunk brings its own length, so the same picture bytes cut into other chunks give
    // another hash.
    for (const ImageChunk& chunk : image.chunks) hasher.Bytes(chunk.data);
  }
  hasher.Field(record.attachmentName);
  hasher.Field(record.attachmentPath);
  return hasher.Digest();
}

std::vector<MessageIdHash> ChainHashes(const std::vector<ChainedContent>& chain) {
  std::vector<MessageIdHash> hashes(chain.size());
  // The test comes before the decrement: three mails run as levels 2, 1, 0, and an empty chain
  // never enters the loop.
  for (std::size_t level = chain.size(); level-- > 0;) {
    std::optional<MessageIdHash> forwarded;
    if (level + 1 < chain.size()) forwarded = hashes[level + 1];
    hashes[level] = MessageHash(chain[level].content, chain[level].forwardedId, forwarded);
  }
  return hashes;
}

MessageIdHash MessageHash(const MailRecord& record, const std::optional<MessageIdHash>& forwarded) {
  return MessageHash(ContentHash(record), record.forwardedId, forwarded);
}

MessageIdHash MessageHash(const MessageIdHash& content, std::int32_t forwardedId,
                          const std::optional<MessageIdHash>& forwarded) {
  Hasher hasher;
  hasher.Raw(content);
  // An id of 0 wins even when `forwarded` is set. With an embedded mail its hash goes in and the
  // id does not; the id counts only when there is no hash.
  if (forwardedId == 0) {
    hasher.Byte(kForwardsNothing);
  } else if (forwarded) {
    hasher.Byte(kForwardedEmbedded);
    hasher.Raw(*forwarded);
  } else {
    hasher.Byte(kForwardedNotAvailable);
    hasher.Number(static_cast<std::uint32_t>(forwardedId), 4);
  }
  return hasher.Digest();
}

std::string MessageIdText(const MessageIdHash& hash, std::string_view domain) {
  std::string text = "<";
  for (const std::uint8_t byte : hash) {
    // High half first: the byte 0xA7 becomes "a7".
    text.push_back(static_cast<char>(LowerAscii(static_cast<unsigned char>(HexDigit(byte >> 4)))));
    text.push_back(static_cast<char>(LowerAscii(static_cast<unsigned char>(HexDigit(byte)))));
  }
  text.push_back('@');
  text.append(domain);
  text.push_back('>');
  return text;
}

}  // namespace filcabex
