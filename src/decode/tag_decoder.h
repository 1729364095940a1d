// Decoding of one tagged item of a mail record.
//
// The chunk walk reads the three tag bytes and hands the item over with the
// store positioned at the item's value. DecodeTaggedItem reads the value,
// fills the current MailRecord and its decoding state, writes the tag log
// entry of items the messages do not carry, prints its diagnostics and
// takes the value's bytes off `chunkRemaining`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_io.h"
#include "decode/mail_record.h"
#include "decode/picture_buffers.h"
#include "decode/work_buffer.h"

namespace filcabex {

struct DataTag {
  std::uint8_t fieldId = 0;
  std::uint8_t subId = 0;
  std::uint8_t typeCode = 0;

  // The three bytes as six upper-case hexadecimal digits, as in 0C0002.
  std::string Text() const;
};

// Where a value lies in the store.
struct StoreSpan {
  std::uint64_t at = 0;
  std::size_t size = 0;
};

// What the decoder reads from and writes to while one record is read.
struct ItemContext {
  ByteSource& store;
  WorkBuffer& workBuffer;
  ByteSink& tagLog;
  ByteSink& console;
  // Length of the store in bytes; no value may claim more than is left.
  std::uint64_t storeSize = 0;
  // Item bytes of the current chunk not yet read; negative once a value ran
  // past the chunk's end. Wide enough that no count from the file wraps.
  std::int64_t chunkRemaining = 0;
  // Set when a read came up short: the store ends inside this item, and the
  // record must end at once.
  bool cutShort = false;
  // Picture memory of earlier records, for the pictures of this one; none:
  // they allocate their own.
  PictureBuffers* pictureBuffers = nullptr;
  // Set when the item's framing is damaged (a length the file cannot hold,
  // a type code of unknown framing), so that the rest of the chunk is not
  // read: the record could not be read whole.
  bool damaged = false;
  // Where given, the message text items of a mail that takes part in
  // forwarding when they come are stepped over, and their places are added
  // here (decode/store_reader.h: why and what then); so is every message
  // text item after one so left, so that they keep their order.
  std::vector<StoreSpan>* leftText = nullptr;
};

void DecodeTaggedItem(const DataTag& tag, ItemContext& context, MailRecord& record,
                      RecordDecodeState& state);

// Reads the `count` bytes of a value at the store's position: straight from
// the store's own buffer where they lie there, otherwise into `workBuffer`.
// Either way the value is used before the next read; its end counts as its
// terminating zero. False when the store ends first.
bool ReadValue(ByteSource& store, WorkBuffer& workBuffer, std::size_t count, std::string_view& value);

}  // namespace filcabex
