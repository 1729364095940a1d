/*
 * Builds the bytes of a store file from a description, for tests that need sound as well as
 * damaged stores. The item functions make tagged fields, Record::Bytes packs them into chunks and
 * a record, and Lay places the records behind the header and the MainTOC and notes their offsets.
 * Lengths, counts and offsets are computed unless the description sets them; a set value changes
 * only the number written, not the bytes around it.
 */
#include "support/pfc_builder.h"

#include <algorithm>

namespace filcabex::pfc {

std::string Le32(std::int32_t value) {
  // Shifting the unsigned value keeps the bit pattern of negative numbers: 258 gives the bytes 02
  // 01 00 00, and -1 gives four FF.
  const std::uint32_t u = static_cast<std::uint32_t>(value);
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xFF);
  return bytes;
}

std::string Le16(std::uint16_t value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

namespace {

std::string TagBytes(std::uint8_t field, std::uint8_t sub, std::uint8_t type) {
  return std::string{static_cast<char>(field), static_cast<char>(sub), static_cast<char>(type)};
}

}  // namespace

Item Byte(std::uint8_t field, std::uint8_t value, std::uint8_t sub) {
  return {TagBytes(field, sub, store::kTypeByte) + std::string(1, static_cast<char>(value))};
}
Item Uint16(std::uint8_t field, std::uint16_t value, std::uint8_t sub) {
  return {TagBytes(field, sub, store::kTypeUint16) + Le16(value)};
}
Item TwoBytes(std::uint8_t field, std::string_view two, std::uint8_t sub) {
  return {TagBytes(field, sub, store::kTypeTwoBytes) + std::string(two)};
}
Item Int32(std::uint8_t field, std::int32_t value, std::uint8_t sub) {
  return {TagBytes(field, sub, store::kTypeInt32) + Le32(value)};
}
Item Text(std::uint8_t type, std::uint8_t field, std::string_view value, std::uint8_t sub,
          std::optional<std::int32_t> length) {
  // `length` lets the declared length differ from the text, which is written whole in either case.
  return {TagBytes(field, sub, type) +
          Le32(length.value_or(static_cast<std::int32_t>(value.size()))) + std::string(value)};
}
// Nothing is added between the tag and `after`, so a length that the type calls for has to be part
// of `after`.
Item Raw(std::uint8_t field, std::uint8_t type, std::string_view after, std::uint8_t sub) {
  return {TagBytes(field, sub, type) + std::string(after)};
}

Item BodyKind(std::uint16_t kind) { return Uint16(store::kFieldBodyKind, kind); }
Item Body(std::string_view text) { return Text(store::kTypeBodyText, store::kFieldBody, text); }
Item Subject(std::string_view text) { return Text(store::kTypeText, store::kFieldSubject, text); }
Item From(std::string_view text) { return Text(store::kTypeText, store::kFieldReceivedFrom, text); }
Item SentFrom(std::string_view text) { return Text(store::kTypeText, store::kFieldSentFrom, text); }
Item To(std::string_view text) { return Text(store::kTypeText, store::kFieldTo, text); }
Item SendTime(std::int32_t value) { return Int32(store::kFieldSendTime, value); }
Item MailId(std::int32_t id) { return Int32(store::kFieldMailId, id); }
Item ForwardedId(std::int32_t id) { return Int32(store::kFieldForwardedId, id); }

std::string Record::Bytes() const {
  // `data` counts only for a record without chunks; as soon as there is one, the content is built
  // from the chunks alone.
  std::string content = data;
  if (!chunks.empty()) {
    content.clear();
    for (const Chunk& chunk : chunks) {
      std::string items;
      for (const Item& item : chunk.items) items += item.bytes;
      items += chunk.padding;
      // The padding counts towards the length of the chunk, while `followUp` is written behind it
      // and is not measured.
      const std::int32_t realLength = static_cast<std::int32_t>(items.size()) + store::kChunkOverhead;
      content += chunk.start + Le32(chunk.length.value_or(realLength)) + items + chunk.followUp;
    }
  }
  // The size covers the content only, not the signature or the size field itself.
  return signature + Le32(size.value_or(static_cast<std::int32_t>(content.size()))) + content;
}

Record Mail(std::vector<Item> items) {
  Record record;
  record.chunks.push_back(Chunk{std::move(items)});
  return record;
}

std::string MailboxNameData(std::string_view name) {
  // Zero bytes fill the space up to the place of the name, and a zero byte ends it.
  return std::string(store::kMailboxNameOffset, '\0') + std::string(name) + std::string(1, '\0');
}

namespace {

struct Layout {
  std::vector<std::int32_t> offsets;  // per MainTOC item
  std::string bytes;
};

Layout Lay(const Store& s) {
  // The pointers refer to `s` and to the local `nameRecord`, so they hold only during this call.
  std::vector<const Record*> items;
  Record nameRecord;
  // The mailbox takes the first slot in any case: a whole record wins over a name, and with
  // neither the slot stays absent. The other records thus keep their places in the table.
  if (s.mailboxRecord) {
    items.push_back(&*s.mailboxRecord);
  } else if (s.mailboxName) {
    nameRecord.data = MailboxNameData(*s.mailboxName);
    items.push_back(&nameRecord);
  } else {
    nameRecord.absent = true;
    items.push_back(&nameRecord);
  }
  for (const Record& r : s.records) items.push_back(&r);

  // One more than the items, for the entry 0 that leads the table. With a mailbox and two records
  // the count is 4, the offsets take 16 bytes, and the size written below is 20, as it includes
  // the count field.
  const std::int32_t count = static_cast<std::int32_t>(items.size()) + 1;
  const std::int32_t tocBytes = static_cast<std::int32_t>(store::kMainTocHeaderSize) + 4 * count;
  // The file position of the first record. It is right only if `tocSignature` and the two numbers
  // after it together fill kMainTocHeaderSize bytes.
  std::int32_t at = static_cast<std::int32_t>(store::kHeaderAreaSize) + tocBytes +
                    static_cast<std::int32_t>(s.gapAfterToc.size());
  Layout layout;
  layout.offsets.push_back(0);
  std::string body;
  for (const Record* r : items) {
    // An absent record adds no bytes, not even its gap, but keeps its table entry, 0 unless an
    // offset is set.
    if (r->absent) {
      layout.offsets.push_back(r->offset.value_or(0));
      continue;
    }
    body += r->gapBefore;
    at += static_cast<std::int32_t>(r->gapBefore.size());
    // An offset set by the test goes into the table only; `at` still follows the real position, so
    // later records are not shifted.
    layout.offsets.push_back(r->offset.value_or(at));
    const std::string bytes = r->Bytes();
    body += bytes;
    at += static_cast<std::int32_t>(bytes.size());
  }

  std::string header(store::kHeaderAreaSize, '\0');
  // Replaces as many bytes as it takes, so the header keeps its size: a longer magic is cut, a
  // shorter one leaves zeros behind it.
  header.replace(0, std::min(s.magic.size(), store::kMagic.size()), s.magic.substr(0, store::kMagic.size()));
  const std::int32_t tocOffset = s.tocOffset.value_or(static_cast<std::int32_t>(store::kHeaderAreaSize));
  // Another `tocOffset` changes this field alone; the table stays right behind the header.
  header.replace(store::kMainTocOffsetField, 4, Le32(tocOffset));

  std::string toc = s.tocSignature + Le32(s.tocSize.value_or(4 + 4 * count)) + Le32(s.itemCount.value_or(count));
  for (std::int32_t offset : layout.offsets) toc += Le32(offset);
  layout.bytes = header + toc + s.gapAfterToc + body + s.trailing;
  return layout;
}

}  // namespace

Store::Store() = default;
Store::Store(const Store&) = default;
Store& Store::operator=(const Store&) = default;
Store::~Store() = default;

std::string Store::Build() const { return Lay(*this).bytes; }

// Skips the leading entry 0 and the mailbox slot, so record 0 is at index 2. The store is laid out
// anew on each call, and an offset set by the test is returned as set.
std::int32_t Store::OffsetOf(std::size_t i) const { return Lay(*this).offsets[i + 2]; }

}  // namespace filcabex::pfc
