// Builds store files for tests from a short description: records, chunks,
// tagged items and gaps, with any length, size, count or offset overridden,
// so that every test makes exactly the file it needs.
//
//   pfc::Store store;
//   store.mailboxName = "anna";
//   store.records.push_back(pfc::Mail({pfc::Text(5, 10, "Hello")}));
//   std::string bytes = store.Build();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decode/store_format.h"

namespace filcabex::pfc {

std::string Le32(std::int32_t value);
std::string Le16(std::uint16_t value);

// One tagged item: its three tag bytes and its framed value.
struct Item {
  std::string bytes;
};

Item Byte(std::uint8_t field, std::uint8_t value, std::uint8_t sub = 0);
Item Uint16(std::uint8_t field, std::uint16_t value, std::uint8_t sub = 0);
Item TwoBytes(std::uint8_t field, std::string_view two, std::uint8_t sub = 0);
Item Int32(std::uint8_t field, std::int32_t value, std::uint8_t sub = 0);
// A length-prefixed value (types 5, 7, 8, 9); `length` overrides the
// stored length, the bytes written stay `value`.
Item Text(std::uint8_t type, std::uint8_t field, std::string_view value, std::uint8_t sub = 0,
          std::optional<std::int32_t> length = std::nullopt);
// A tag with any type code followed by raw bytes.
Item Raw(std::uint8_t field, std::uint8_t type, std::string_view after = {}, std::uint8_t sub = 0);

// Common items.
Item BodyKind(std::uint16_t kind);                 // type 2, field 12
Item Body(std::string_view text);                  // type 7, field 13
Item Subject(std::string_view text);               // type 5, field 10
Item From(std::string_view text);                  // type 5, field 6 (received)
Item SentFrom(std::string_view text);              // type 5, field 11
Item To(std::string_view text);                    // type 5, field 7
Item SendTime(std::int32_t value);                 // type 4, field 24
Item MailId(std::int32_t id);                      // type 4, field 3
Item ForwardedId(std::int32_t id);                 // type 4, field 4

struct Chunk {
  Chunk() = default;
  explicit Chunk(std::vector<Item> chunkItems) : items(std::move(chunkItems)) {}

  std::vector<Item> items;
  std::optional<std::int32_t> length;  // default: the real length
  std::string start{store::kChunkStart};
  std::string followUp{store::kChunkFollowUp};
  std::string padding;  // bytes after the items, inside the chunk
};

struct Record {
  std::vector<Chunk> chunks;
  std::string data;  // used as the record's data when there are no chunks
  std::optional<std::int32_t> size;    // default: the real data size
  std::optional<std::int32_t> offset;  // override of the MainTOC entry
  std::string signature{store::kItemSignature};
  std::string gapBefore;  // bytes between the previous record and this one
  bool absent = false;    // MainTOC entry 0 and nothing written

  std::string Bytes() const;
};

// A mail record of one chunk.
Record Mail(std::vector<Item> items);

struct Store {
  // Out of line: inlined copies of the optional texts below make some
  // compilers warn about members they think uninitialized.
  Store();
  Store(const Store&);
  Store& operator=(const Store&);
  ~Store();

  std::string magic{store::kMagic};
  std::optional<std::string> mailboxName;  // item 1; none: offset 0
  std::optional<Record> mailboxRecord;     // item 1 written as given
  std::vector<Record> records;             // items 2, 3, ...
  std::optional<std::int32_t> itemCount;
  std::optional<std::int32_t> tocSize;
  std::optional<std::int32_t> tocOffset;
  std::string tocSignature{store::kMainTocSignature};
  std::string gapAfterToc;
  std::string trailing;  // bytes after the last record

  std::string Build() const;
  // Offset of record i (of `records`) in the built file.
  std::int32_t OffsetOf(std::size_t i) const;
};

// The data of a mailbox-name index record holding `name`.
std::string MailboxNameData(std::string_view name);

}  // namespace filcabex::pfc
