// The decoded mail: what the converter takes from one mail record of the
// store, and the small decoding state that lives beside it while the record
// is read.
//
// A MailRecord owns all its texts and images. It holds what the store
// holds; writing a mail only reads it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "decode/picture_buffers.h"
#include "decode/store_format.h"

namespace filcabex {

// An owned text. `assigned` tells whether the field holds a text at all,
// empty or not. A field is present (a message shows it) when its text is
// not empty, and an address list once it was stored, even empty.
struct TextField {
  std::string text;
  bool assigned = false;
  bool present = false;

  bool Present() const { return present; }
  void Reset() { *this = TextField(); }
  // Stores `value` (up to its first zero byte); `presentWhenEmpty`: an empty
  // text is present too.
  void Assign(std::string_view value, bool presentWhenEmpty = false);
};

// One piece of an inline image's data, as one block of the body held it.
struct ImageChunk {
  std::int32_t size = 0;
  std::string data;  // `size` raw bytes, any values
};

// One send time item of a record as the store holds it.
struct StoredSendTime {
  bool isText = false;
  std::uint16_t version = 0;  // a number: the record's format version when it was read
  std::int32_t value = 0;     // a number: its value
  std::string text;           // a text: the text up to its first zero byte
};

// A picture carried inside the message text.
struct InlineImage {
  TextField id;  // spelled as its first block gave it
  std::vector<ImageChunk> chunks;  // in reading order; never empty
};

struct MailRecord {
  TextField to;
  TextField from;
  TextField cc;
  TextField bcc;
  TextField replyTo;
  TextField originalRecipient;
  TextField subject;
  TextField body;
  TextField attachmentName;
  TextField attachmentPath;
  std::int32_t date = 0;  // seconds since 1970-01-01 00:00:00 UTC; 0 = none
  // The send time items `date` was decoded from, in their order. The
  // decoding reads day counts and texts in the local time zone; these say
  // what the store holds, the same in every zone.
  std::vector<StoredSendTime> sendTimes;
  TextField folder;       // "In" or "Out"; absent: the Root folder
  // The images in the order of their creation. The image parts of the
  // message come the other way round, the image created last first.
  std::vector<InlineImage> images;
  // Position in `images` by id with its ASCII letters folded to lower case.
  std::unordered_map<std::string, std::size_t> imageById;
  std::int32_t mailId = 0;
  std::int32_t forwardedId = 0;

  // A mail has content when it has a sender, a recipient, a subject or a
  // body.
  bool HasContent() const { return HasHeaderContent() || body.Present(); }
  bool HasHeaderContent() const { return from.Present() || to.Present() || subject.Present(); }
  // A mail takes part in forwarding when it has an id of its own or names
  // one it forwards: it is written after the walk over the store.
  bool TakesPartInForwarding() const { return mailId != 0 || forwardedId != 0; }
  // The image whose id equals `id`, ASCII letters matched in either case,
  // or null.
  InlineImage* FindImage(std::string_view id);
  // The position in `images` of that image, or `images.size()`.
  std::size_t ImageIndex(std::string_view id) const;
  // Creates an image with this id; there must be none yet.
  InlineImage& AddImage(std::string_view id);
};

// The text fields of a record.
inline constexpr TextField MailRecord::*kRecordTexts[] = {
    &MailRecord::to,      &MailRecord::from,    &MailRecord::cc,
    &MailRecord::bcc,     &MailRecord::replyTo, &MailRecord::originalRecipient,
    &MailRecord::subject, &MailRecord::body,    &MailRecord::attachmentName,
    &MailRecord::attachmentPath, &MailRecord::folder,
};
// The memory the texts and pictures of `record` hold.
std::size_t RecordMemory(const MailRecord& record);

// The decoding state of the record being read.
struct RecordDecodeState {
  std::uint16_t version = 0;
  bool timeBaseIs1970 = false;
  std::int32_t bodyKind = store::kNoBodyKind;
};

// Empties the record and its decoding state for the next store record; the
// memory of its pictures goes to `keep` where one is given, that of its
// texts stays with it.
void ResetMailRecord(MailRecord& record, RecordDecodeState& state, PictureBuffers* keep = nullptr);

}  // namespace filcabex
