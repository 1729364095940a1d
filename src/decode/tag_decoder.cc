/*
 * Takes one item at a time through two stages: the type code settles how many bytes the value has,
 * then the field id settles where it goes. Fixed-size values are read where the type is
 * dispatched, length-prefixed ones through a common path that checks the length before reading.
 * Results go to the MailRecord, while RecordDecodeState carries the version, body kind and time
 * base from one item to later ones, so items must be decoded in stored order. Failures are
 * reported through the flags of ItemContext, not by a return value.
 */
#include "decode/tag_decoder.h"

#include <algorithm>

#include "common/console_messages.h"
#include "common/little_endian.h"
#include "common/text.h"
#include "decode/address_list.h"
#include "decode/body_item.h"
#include "decode/store_format.h"
#include "decode/timestamp.h"

namespace filcabex {
namespace {

using namespace store;

// Reads exactly `count` bytes; on a short read marks the item cut short.
bool ReadOrCutShort(ItemContext& context, void* into, std::size_t count) {
  // Callers return at once on false, before taking the bytes off `chunkRemaining`.
  if (ReadExactly(context.store, into, count)) return true;
  context.cutShort = true;
  return false;
}

// The text after the last backslash: attachment names are paths of the
// machine the store was written on, whatever machine converts it.
std::string_view LastPathComponent(std::string_view path) {
  // "C:\mail\a.txt" has its last backslash at index 7, so the text from index 8, "a.txt", is left.
  // A path ending in a backslash gives an empty name.
  const std::size_t cut = path.rfind('\\');
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool IsMessageTextKind(std::int32_t kind) {
  return std::find(kMessageTextBodyKinds.begin(), kMessageTextBodyKinds.end(), kind) !=
         kMessageTextBodyKinds.end();
}

bool IsQuietBodyKind(std::uint16_t kind) {
  return std::find(kQuietBodyKinds.begin(), kQuietBodyKinds.end(), kind) != kQuietBodyKinds.end();
}

// Logs the length as stored, not the content: a value of 12 bytes appears as {12} even if its text
// ends earlier at a zero byte.
void LogLength(ItemContext& context, const std::string& tagText, std::int32_t n) {
  Print(context.tagLog, "[%s]={%d}", tagText.c_str(), static_cast<int>(n));
}

void DecodeNumber16(const DataTag& tag, const std::string& tagText, std::uint16_t value,
                    ItemContext& context, RecordDecodeState& state) {
  switch (tag.fieldId) {
    case kFieldVersion:
      // DecodeTimestamp picks the epoch of a send time by this value, so it affects send times
      // that come later in the record, not earlier ones.
      state.version = value;
      Print(context.tagLog, "[Version]=0x%04x", static_cast<unsigned>(value));
      break;
    case kFieldBodyKind:
      // Kept for the body text items that follow, which carry no kind of their own. Quiet kinds
      // are stored like the others and merely stay out of the tag log.
      state.bodyKind = value;
      if (!IsQuietBodyKind(value)) Print(context.tagLog, "[0C0002]=0x%04x", static_cast<unsigned>(value));
      break;
    default:
      Print(context.tagLog, "[%s]=0x%04x", tagText.c_str(), static_cast<unsigned>(value));
      break;
  }
}

void DecodeNumber32(const DataTag& tag, const std::string& tagText, std::int32_t value,
                    ItemContext& context, MailRecord& record, RecordDecodeState& state) {
  switch (tag.fieldId) {
    case kFieldMailId:
      record.mailId = value;
      break;
    case kFieldForwardedId:
      record.forwardedId = value;
      break;
    case kFieldSendTime:
      DecodeTimestamp(value, record, state, context.tagLog, context.console);
      break;
    case kFieldTimeBase:
      // Zero means seconds since 1970. The item is also logged like an unknown number, hence the
      // fallthrough.
      state.timeBaseIs1970 = (value == 0);
      [[fallthrough]];
    default:
      Print(context.tagLog, "[%s]=0x%08x", tagText.c_str(), static_cast<std::uint32_t>(value));
      break;
  }
}

void DecodeText(const DataTag& tag, const std::string& tagText, std::string_view value,
                std::int32_t n, ItemContext& context, MailRecord& record) {
  const std::string_view text = UpToZero(value);
  switch (tag.fieldId) {
    case kFieldShortMessage:
      Print(context.console, kShortMessage, std::string(text).c_str());
      break;
    case kFieldTextDate:
      DecodeTextDate(text, record);
      break;
    case kFieldReceivedFrom:
      StoreReceivedSender(record, text);
      break;
    case kFieldTo:
      NormalizeAddressList(record.to, text);
      break;
    case kFieldCc:
      NormalizeAddressList(record.cc, text);
      break;
    case kFieldBcc:
      NormalizeAddressList(record.bcc, text);
      break;
    case kFieldSubject: {
      // Leading spaces are dropped: "  Hi" is stored as "Hi", and a subject of nothing but spaces
      // as empty text.
      std::size_t skip = 0;
      while (skip < text.size() && text[skip] == ' ') ++skip;
      record.subject.Assign(text.substr(skip));
      break;
    }
    case kFieldSentFrom:
      StoreSentSender(record, text, context.console);
      break;
    case kFieldReplyTo:
      StoreReplyTo(record, text);
      break;
    case kFieldOriginalRecipient:
      StoreOriginalRecipient(record, text);
      break;
    default:
      LogLength(context, tagText, n);
      break;
  }
}

void DecodeBodyText(const DataTag& tag, const std::string& tagText, std::string_view value,
                    std::int32_t n, ItemContext& context, MailRecord& record,
                    const RecordDecodeState& state) {
  // The kind applies to the body field alone; body text under another field id leaves just its
  // length in the tag log.
  if (tag.fieldId != kFieldBody) {
    LogLength(context, tagText, n);
    return;
  }
  // The last kind decoded decides what the bytes mean: message text, an attachment's name or its
  // path. A value of some other kind is dropped without a log entry.
  if (IsMessageTextKind(state.bodyKind)) {
    DecodeBodyItem(value, record, context.pictureBuffers);
  } else if (state.bodyKind == kBodyKindAttachmentNote) {
    // The note's first bytes are not part of the name; a note too short to
    // hold them names nothing.
    const std::string_view rest =
        value.size() < kAttachmentNoteSkip ? std::string_view() : UpToZero(value.substr(kAttachmentNoteSkip));
    record.attachmentName.Assign(LastPathComponent(rest));
  } else if (state.bodyKind == kBodyKindAttachmentPath) {
    record.attachmentPath.Assign(UpToZero(value));
  }
}

void DecodeNamedText(const DataTag& tag, const std::string& tagText, std::string_view value,
                     std::int32_t n, ItemContext& context, MailRecord& record) {
  const std::string_view text = UpToZero(value);
  switch (tag.fieldId) {
    case kFieldAttachmentName:
      record.attachmentName.Assign(LastPathComponent(text));
      break;
    case kFieldSavedPath:
      // A saved path that merely repeats the attachment name, as "a.txt" after "A.TXT", adds
      // nothing and is skipped. This needs the name to have come first; a path that comes before
      // it is stored.
      if (record.attachmentName.assigned && EqualsNoCase(record.attachmentName.text, text)) break;
      record.attachmentPath.Assign(text);
      break;
    default:
      LogLength(context, tagText, n);
      break;
  }
}

void DecodeLengthPrefixed(const DataTag& tag, const std::string& tagText, ItemContext& context,
                          MailRecord& record, RecordDecodeState& state) {
  unsigned char lengthBytes[kValueLengthSize];
  if (!ReadOrCutShort(context, lengthBytes, sizeof lengthBytes)) return;
  context.chunkRemaining -= static_cast<std::int64_t>(kValueLengthSize);
  const std::int32_t n = Int32At(lengthBytes);
  // Tested before anything is reserved or skipped, so the conversion to size_t below cannot see a
  // negative number and the seek stays within the store.
  if (n < 0 || static_cast<std::uint64_t>(n) > BytesLeft(context.store, context.storeSize)) {
    // A length the file cannot hold: nothing is allocated or read for it,
    // and the chunk ends here as after a tag of unknown framing.
    Print(context.console, kInvalidValueLength, static_cast<int>(n), tagText.c_str());
    context.chunkRemaining = 0;
    context.damaged = true;
    return;
  }
  // May go below zero: with 10 bytes left in the chunk and n = 14 it becomes -4, which tells the
  // chunk walk that the value ran past the end.
  context.chunkRemaining -= n;
  // Empty values leave their fields untouched and unlogged. Empty body text goes on, so it still
  // reaches the handler for its kind or is noted as left text.
  if (n == 0 && tag.typeCode != kTypeBodyText) return;

  const std::size_t count = static_cast<std::size_t>(n);
  // The second half of the test keeps the order: once one text item is left, later ones are left
  // too. Such an item writes no log entry when decoded here, so leaving it does not change the tag
  // log.
  if (context.leftText != nullptr && tag.typeCode == kTypeBodyText && tag.fieldId == kFieldBody &&
      IsMessageTextKind(state.bodyKind) && (record.TakesPartInForwarding() || !context.leftText->empty())) {
    const std::uint64_t at = context.store.Position();
    context.leftText->push_back({at, count});
    // The bytes were already taken off `chunkRemaining` above, so the next tag is found just as if
    // the value had been read.
    context.store.Seek(at + count);
    return;
  }
  std::string_view value;
  if (!ReadValue(context.store, context.workBuffer, count, value)) {
    context.cutShort = true;
    return;
  }

  switch (tag.typeCode) {
    case kTypeText:
      DecodeText(tag, tagText, value, n, context, record);
      break;
    case kTypeBodyText:
      DecodeBodyText(tag, tagText, value, n, context, record, state);
      break;
    case kTypeRaw:
      // The sender field in raw form is read past but neither stored nor logged.
      if (tag.fieldId != kFieldSentFrom) LogLength(context, tagText, n);
      break;
    case kTypeNamedText:
      DecodeNamedText(tag, tagText, value, n, context, record);
      break;
    default:
      break;
  }
}

}  // namespace

bool ReadValue(ByteSource& store, WorkBuffer& workBuffer, std::size_t count, std::string_view& value) {
  // On false the copy below reads from the current position, so a failed ReadView must not have
  // moved it.
  if (store.ReadView(count, value)) return true;
  char* buffer = workBuffer.Reserve(count);
  if (!ReadExactly(store, buffer, count)) return false;
  // The zero lies one byte beyond `count`, so the reserved buffer must have room for it. The view
  // excludes it, and a view straight from the store has none, so users must go by the view's
  // length.
  buffer[count] = '\0';
  value = std::string_view(buffer, count);
  return true;
}

std::string DataTag::Text() const {
  // Field id 12, sub id 0 and type code 2 give "0C0002".
  const char bytes[kTagSize] = {static_cast<char>(fieldId), static_cast<char>(subId),
                                static_cast<char>(typeCode)};
  return HexText(std::string_view(bytes, kTagSize));
}

void DecodeTaggedItem(const DataTag& tag, ItemContext& context, MailRecord& record,
                      RecordDecodeState& state) {
  const std::string tagText = tag.Text();
  switch (tag.typeCode) {
    case kTypeByte:
    case kTypeTwoBytes: {
      const std::size_t count = tag.typeCode == kTypeByte ? 1 : 2;
      char* buffer = context.workBuffer.Reserve(count);
      if (!ReadOrCutShort(context, buffer, count)) return;
      context.chunkRemaining -= static_cast<std::int64_t>(count);
      // These two fields are left out of the tag log in this form; their bytes are already read
      // and counted, so the walk stays in step.
      if (tag.typeCode == kTypeTwoBytes && (tag.fieldId == kFieldBodyKind || tag.fieldId == kFieldBody)) {
        return;
      }
      Print(context.tagLog, "[%s]=[%s]", tagText.c_str(),
            HexText(std::string_view(buffer, count)).c_str());
      return;
    }
    case kTypeUint16: {
      unsigned char bytes[2];
      if (!ReadOrCutShort(context, bytes, sizeof bytes)) return;
      context.chunkRemaining -= 2;
      DecodeNumber16(tag, tagText, Uint16At(bytes), context, state);
      return;
    }
    case kTypeInt32: {
      unsigned char bytes[4];
      if (!ReadOrCutShort(context, bytes, sizeof bytes)) return;
      context.chunkRemaining -= 4;
      DecodeNumber32(tag, tagText, Int32At(bytes), context, record, state);
      return;
    }
    case kTypeText:
    case kTypeBodyText:
    case kTypeRaw:
    case kTypeNamedText:
      DecodeLengthPrefixed(tag, tagText, context, record, state);
      return;
    default:
      Print(context.console, kUnknownDataTag, tagText.c_str());
      // Without a known type there is no telling where the value ends or the next tag starts, so
      // the rest of the chunk is given up. `cutShort` stays unset, because the store itself has
      // not ended.
      context.chunkRemaining = 0;
      context.damaged = true;
      return;
  }
}

}  // namespace filcabex
