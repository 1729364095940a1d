/*
 * Streams a store to disk in one forward pass, keeping just the table of record offsets in memory.
 * Put does the sequential writes and advances position_, from which Add takes each record's
 * offset. Close goes back once to overwrite the zeroed table. The calls share ok_, so a failure in
 * one makes the later ones fail until Open starts afresh.
 */
#include "store_stream.h"

#include <limits>

#include "decode/store_format.h"
#include "support/pfc_builder.h"

namespace filcabex::bench {

bool StoreStream::Open(const std::string& path, std::int32_t mailRecords, std::string_view mailboxName) {
  ok_ = false;
  // Closes any earlier file before buffer_ is reassigned, as its stream may still use that memory.
  file_.reset();
  // Item 0 stands for the MainTOC itself, item 1 is the mailbox name.
  if (mailRecords < 0 || mailRecords > std::numeric_limits<std::int32_t>::max() / 4 - 8) return false;
  const std::int32_t items = mailRecords + 2;
  buffer_.assign(std::size_t{1} << 20, '\0');
  file_.reset(std::fopen(path.c_str(), "wb"));
  if (!file_) return false;
  std::setvbuf(file_.get(), buffer_.data(), _IOFBF, buffer_.size());
  ok_ = true;
  position_ = 0;

  std::string header(store::kHeaderAreaSize, '\0');
  header.replace(0, store::kMagic.size(), store::kMagic);
  header.replace(store::kMainTocOffsetField, 4, pfc::Le32(static_cast<std::int32_t>(store::kHeaderAreaSize)));
  Put(header);
  Put(store::kMainTocSignature);
  // The size covers the count and the offsets: 3 mail records give 5 items and 4 + 20 = 24.
  Put(pfc::Le32(4 + 4 * items));
  Put(pfc::Le32(items));
  // The offsets are filled in by Close, once the records have their places.
  Put(std::string(4 * static_cast<std::size_t>(items), '\0'));

  offsets_.assign(static_cast<std::size_t>(items), 0);
  nextItem_ = 1;
  pfc::Record name;
  name.data = pfc::MailboxNameData(mailboxName);
  return Add(name.Bytes());
}

bool StoreStream::Put(std::string_view bytes) {
  if (!ok_) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) ok_ = false;
  position_ += bytes.size();
  return ok_;
}

bool StoreStream::Add(std::string_view recordBytes) {
  if (!ok_ || nextItem_ >= offsets_.size()) return ok_ = false;
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  // Tests the record's end, not just its start, before a slot is taken.
  if (position_ + recordBytes.size() > limit) return ok_ = false;
  offsets_[nextItem_++] = static_cast<std::int32_t>(position_);
  return Put(recordBytes);
}

bool StoreStream::Close() {
  if (!file_) return false;
  if (ok_) {
    std::string table;
    table.reserve(4 * offsets_.size());
    for (std::int32_t offset : offsets_) table += pfc::Le32(offset);
    const long at = static_cast<long>(store::kHeaderAreaSize) + 12;
    if (std::fflush(file_.get()) != 0 || std::fseek(file_.get(), at, SEEK_SET) != 0 ||
        std::fwrite(table.data(), 1, table.size(), file_.get()) != table.size()) {
      ok_ = false;
    }
  }
  // release() keeps FileCloser from closing the file again; fclose may still report a failed write
  // of buffered bytes.
  if (std::fclose(file_.release()) != 0) ok_ = false;
  return ok_;
}

}  // namespace filcabex::bench
