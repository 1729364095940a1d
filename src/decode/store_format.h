// Byte layout of a store file: the constants shared by the container reader
// and by the test builder that writes stores.
//
// A store begins with a header area of 4132 bytes holding the magic and the
// offset of the main table of contents (MainTOC). The MainTOC record lists
// one offset per item; every item record is "RS" 0 0, a 4-byte size and its
// data. A mail record's data is a sequence of chunks ("AOLH", a 4-byte length
// counted from the chunk start, tagged items, "AOLF"). A tagged item is a
// three-byte tag (field id, sub id, type code) followed by a value framed by
// the type code. Every integer is little-endian, 4-byte ones signed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace filcabex::store {

inline constexpr std::string_view kMagic = "AOLVM100";
inline constexpr std::uint32_t kMainTocOffsetField = 16;
inline constexpr std::uint32_t kHeaderAreaSize = 4132;  // 0x1024

inline constexpr std::string_view kMainTocSignature{"RS\x01\x00", 4};
inline constexpr std::string_view kItemSignature{"RS\x00\x00", 4};  // "RS00"
inline constexpr std::string_view kChunkStart = "AOLH";
inline constexpr std::string_view kChunkFollowUp = "AOLF";

// MainTOC items: entry 0 is the MainTOC record itself, item 1 the
// mailbox-name index record, and the records of the mails and of other
// store data follow from item 2 on.
inline constexpr std::int32_t kMailboxNameItem = 1;
inline constexpr std::int32_t kFirstRecordItem = 2;

// Signature and 4-byte size in front of a record's data.
inline constexpr std::uint32_t kRecordHeaderSize = 8;
// The MainTOC's signature, size and item count in front of its offsets.
inline constexpr std::uint32_t kMainTocHeaderSize = 12;
// Bytes of a chunk mark ("AOLH", "AOLF").
inline constexpr std::size_t kMarkSize = 4;
// Chunk signature, length and follow-up mark around the item area.
inline constexpr std::int32_t kChunkOverhead = 12;
// Bytes of the mailbox-name index record's data in front of the name.
inline constexpr std::uint32_t kMailboxNameOffset = 18;

// Type codes of tagged items.
enum TypeCode : std::uint8_t {
  kTypeByte = 1,       // one byte
  kTypeUint16 = 2,     // unsigned 16-bit integer
  kTypeTwoBytes = 3,   // two raw bytes
  kTypeInt32 = 4,      // signed 32-bit integer
  kTypeText = 5,       // 4-byte length n, n bytes of text
  kTypeBodyText = 7,   // 4-byte length n, n bytes of text
  kTypeRaw = 8,        // 4-byte length n, n raw bytes
  kTypeNamedText = 9,  // 4-byte length n, n bytes of text
};

// Bytes of a tag in front of its value, and of the length in front of a
// length-prefixed value (types 5, 7, 8, 9).
inline constexpr std::size_t kTagSize = 3;
inline constexpr std::size_t kValueLengthSize = 4;

// Field ids used by the decoder. One id means different things under
// different type codes; each meaning has its own name.
enum FieldId : std::uint8_t {
  kFieldShortMessage = 1,
  kFieldVersion = 2,
  kFieldMailId = 3,
  kFieldForwardedId = 4,
  kFieldTextDate = 5,
  kFieldReceivedFrom = 6,
  kFieldTo = 7,
  kFieldCc = 8,
  kFieldBcc = 9,
  kFieldSubject = 10,
  kFieldSentFrom = 11,   // type 5: sender of a sent mail; type 8: skipped
  kFieldBodyKind = 12,   // type 2; type 3: skipped
  kFieldBody = 13,       // type 7; type 3: skipped
  kFieldAttachmentName = 15,  // type 9
  kFieldReplyTo = 16,         // type 5
  kFieldSavedPath = 16,       // type 9: the path the attachment was saved under
  kFieldOriginalRecipient = 17,
  kFieldTimeBase = 19,
  kFieldSendTime = 24,
};

// Values of the body kind (type 2, field id 12): what the body items
// (type 7, field id 13) after it hold. Kinds 0, 272, 273 and 276 are all
// message text; nothing in the store tells them apart for the converter.
inline constexpr std::int32_t kBodyKindText = 0;
inline constexpr std::int32_t kBodyKindAttachmentNote = 1;
inline constexpr std::int32_t kBodyKindUnused = 4;  // known, its text unused
inline constexpr std::int32_t kBodyKindText272 = 272;
inline constexpr std::int32_t kBodyKindText273 = 273;
inline constexpr std::int32_t kBodyKindAttachmentPath = 275;
inline constexpr std::int32_t kBodyKindText276 = 276;
// No value of the store: the kind of a record before its first body kind
// item, under which its body items are ignored.
inline constexpr std::int32_t kNoBodyKind = -1;

// The kinds whose body items are message text.
inline constexpr std::array<std::int32_t, 4> kMessageTextBodyKinds{kBodyKindText, kBodyKindText272,
                                                                   kBodyKindText273, kBodyKindText276};
// The kinds the tag log does not list: every kind the converter knows.
inline constexpr std::array<std::int32_t, 7> kQuietBodyKinds{
    kBodyKindText,    kBodyKindAttachmentNote, kBodyKindUnused,  kBodyKindText272,
    kBodyKindText273, kBodyKindAttachmentPath, kBodyKindText276};

// Bytes of an attachment note in front of the attachment's path.
inline constexpr std::size_t kAttachmentNoteSkip = 14;

// Markers of the pictures inside a message text:
//   <BINARY><DATA ID="name" SIZE="n">n bytes</DATA>...</BINARY>
// matched in any case.
inline constexpr std::string_view kSectionStart = "<BINARY>";
inline constexpr std::string_view kSectionEnd = "</BINARY>";
inline constexpr std::string_view kBlockStart = "<DATA ";
inline constexpr std::string_view kBlockEnd = "</DATA>";
inline constexpr std::string_view kIdAttribute = "ID=\"";
inline constexpr std::string_view kSizeAttribute = "SIZE=\"";

}  // namespace filcabex::store
