/*
 * Walks a store's item table from the first item to the end and keeps the mails read without
 * failure; a store that does not open yields only the console text.
 */
#include "support/decoded_store.h"

#include <memory>

#include "common/byte_io.h"
#include "decode/store_reader.h"

namespace filcabex {

DecodedStore DecodeStore(const std::string& store) {
  DecodedStore decoded;
  StringSink console;
  StoreReader reader(std::make_unique<MemorySource>(store), console);
  decoded.opened = reader.Open();
  if (decoded.opened) {
    for (std::int32_t item = reader.FirstItem(); item < reader.EndItem(); ++item) {
      DecodedMail mail;
      StringSink tagLog;
      const StoreReader::RecordRead read = reader.ReadRecord(item, mail.record, tagLog);
      // Gathered before the skip below, so a damaged record that gives no mail still marks the
      // store damaged.
      decoded.damaged = decoded.damaged || read.damaged;
      if (read.kind != StoreReader::RecordKind::kMail || read.readFailure) continue;
      mail.item = item;
      mail.tagLog = tagLog.Take();
      mail.damaged = read.damaged;
      decoded.mails.push_back(std::move(mail));
    }
  }
  decoded.console = console.Take();
  return decoded;
}

}  // namespace filcabex
