/*
 * Turns a store file into numbered items and decodes them one at a time. Opening records the
 * file's length and loads the table; each record then passes from its header through its chunk
 * chain to the tag decoder, which fills the caller's record. Opening must come first, because
 * seeking, item lookup and the scan rest on that length and table. The walk writes each record's
 * size back into the table, and the later scan derives its uncovered stretches from those sizes.
 * One work buffer and one store position are shared throughout, so a view of read bytes lasts only
 * until the next read.
 */
#include "decode/store_reader.h"

#include <algorithm>
#include <climits>

#include "common/console_messages.h"
#include "common/little_endian.h"
#include "common/text.h"
#include "decode/body_item.h"
#include "decode/store_format.h"
#include "decode/tag_decoder.h"

namespace filcabex {

using namespace store;

StoreReader::StoreReader(std::unique_ptr<ByteSource> store, ByteSink& console, std::size_t keptPictureBytes)
    : store_(std::move(store)), console_(console), pictureBuffers_(keptPictureBytes) {}

// On a short read `value` keeps what it held, so callers preset it.
bool StoreReader::ReadInt32(std::int32_t& value) {
  unsigned char bytes[4];
  if (!ReadExactly(*store_, bytes, sizeof bytes)) return false;
  value = Int32At(bytes);
  return true;
}

// `cutShort` separates a store that ended from a mark that is merely different; callers report the
// first and take the second as the end of the chain.
bool StoreReader::ReadMark(std::string_view expected, bool& cutShort) {
  char bytes[kMarkSize];
  cutShort = !ReadExactly(*store_, bytes, sizeof bytes);
  return !cutShort && std::string_view(bytes, sizeof bytes) == expected;
}

// Needs `storeSize_`, which ReadHeader sets first. Cast directly, a negative position would become
// a huge unsigned one.
void StoreReader::SeekTo(std::int64_t position) {
  store_->Seek(position < 0 ? storeSize_ : static_cast<std::uint64_t>(position));
}

// Tested against the entries held, not `itemCount`, which can be larger when the file cuts the
// table short. `sizes` has the same length, so this test covers indexing it too.
bool StoreReader::InTable(std::int64_t item) const {
  return item >= 0 && static_cast<std::uint64_t>(item) < toc_.offsets.size();
}

// Found items are numbered on from the table: with 10 table entries, item 12 is `found_[2]`. The
// pointer holds only until FindRecord next grows `found_`.
const StoreReader::Found* StoreReader::FoundOf(std::int64_t item) const {
  if (item < 0 || InTable(item)) return nullptr;
  const std::size_t found = static_cast<std::size_t>(item) - toc_.offsets.size();
  return found < found_.size() ? &found_[found] : nullptr;
}

std::int64_t StoreReader::OffsetOf(std::int64_t item) const {
  if (InTable(item)) return toc_.offsets[static_cast<std::size_t>(item)];
  const Found* found = FoundOf(item);
  return found != nullptr ? found->offset : 0;
}

std::int64_t StoreReader::RecordOffset(std::int32_t item) const { return OffsetOf(item); }

std::int32_t StoreReader::RecordSize(std::int32_t item) const {
  if (InTable(item)) return toc_.sizes[static_cast<std::size_t>(item)];
  const Found* found = FoundOf(item);
  return found != nullptr ? found->size : 0;
}

bool StoreReader::IsFoundItem(std::int32_t item) const { return FoundOf(item) != nullptr; }

std::int32_t StoreReader::FirstItem() const { return kFirstRecordItem; }

// A table that states 100 items but holds 40 entries ends at 40. A negative stated count comes out
// negative, which leaves the caller's loop nothing to do.
std::int32_t StoreReader::EndItem() const {
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(toc_.itemCount, static_cast<std::int64_t>(toc_.offsets.size())));
}

bool StoreReader::Open(bool withoutTable) {
  // ReadHeader takes a failed read for a short file and may name the wrong reason, or even
  // succeed, so the store's own failure is looked at afterwards and overrides both.
  const bool read = ReadHeader(withoutTable);
  // A read that failed says so, whatever the bytes before it looked like.
  if (const std::optional<ReadFailure>& failure = store_->Failure()) {
    failure_ = failure->reason;
    return false;
  }
  return read;
}

bool StoreReader::ReadHeader(bool withoutTable) {
  // Comes before any other step: SeekTo and the checks on the bytes left depend on it.
  storeSize_ = store_->Size();
  char* magic = workBuffer_.Reserve(kMagic.size());
  const std::size_t magicRead = store_->Read(magic, kMagic.size());
  const std::string_view magicText = UpToZero(std::string_view(magic, magicRead));
  // The length goes along with the pointer because the text is a view into the work buffer with no
  // terminating zero of its own.
  Print(console_, kStoreId, static_cast<int>(magicText.size()), magicText.data());
  if (magicRead != kMagic.size() || std::string_view(magic, kMagic.size()) != kMagic) {
    console_.Write(kWrongFormat);
    // A file shorter than the magic ends inside its header only as long as
    // the bytes it has are the magic's first ones.
    const bool cutMagic = magicRead < kMagic.size() && kMagic.starts_with(std::string_view(magic, magicRead));
    // An empty file counts as cut too, since no bytes at all are still a beginning of the magic.
    failure_ = cutMagic ? kEndsInHeader : kNotAStore;
    return false;
  }

  store_->Seek(kMainTocOffsetField);
  std::int32_t tocOffset = 0;
  if (!ReadInt32(tocOffset)) {
    console_.Write(kWrongFormat);
    failure_ = kEndsInHeader;
    return false;
  }
  Print(console_, kMainTocAt, static_cast<std::uint32_t>(tocOffset));
  if (!ReadMainToc(tocOffset)) {
    console_.Write(kMainTocWrongFormat);
    // Tells a table header that cannot fit in the file from one that fits but does not read as a
    // table. The sum is made in 64 bits, so a large offset cannot wrap.
    const bool cut = tocOffset < 0 || static_cast<std::uint64_t>(tocOffset) + kMainTocHeaderSize > storeSize_;
    failure_ = cut ? kEndsInMainToc : kNotAStore;
    tableLost_ = true;
    if (!withoutTable) return false;
    // What was read of a table that cannot be read whole is no table.
    toc_ = MainToc();
    // ReadMainToc may have set the count and the extent before it gave up, so both go back to 0
    // along with the table.
    bytesRead_ = 0;
    tocCutShort_ = false;
    tocEnd_ = 0;
    return true;
  }
  ReadMailboxName();
  return true;
}

// Fails only when the signature, the size or the count cannot be read. Missing entries are no
// failure: they set `tocCutShort_` and the table is used as far as it goes.
bool StoreReader::ReadMainToc(std::int32_t tocOffset) {
  SeekTo(tocOffset);
  char signature[4];
  if (!ReadExactly(*store_, signature, sizeof signature) ||
      std::string_view(signature, sizeof signature) != kMainTocSignature) {
    return false;
  }
  std::int32_t size = 0;
  std::int32_t count = 0;
  if (!ReadInt32(size)) return false;
  // Assigned, not added: the walk's count starts here with the header area and the whole table
  // record, by its stated size rather than by the bytes that arrive.
  bytesRead_ = static_cast<std::int64_t>(size) + kHeaderAreaSize + kRecordHeaderSize;
  if (!ReadInt32(count)) return false;
  // The larger of the stated size and the room the entries need. A count of 100 takes 400 bytes
  // after the header, so a stated size of 40 does not pull the end in front of the entries.
  tocEnd_ = std::max(static_cast<std::int64_t>(tocOffset) + kRecordHeaderSize + size,
                     static_cast<std::int64_t>(tocOffset) + kMainTocHeaderSize +
                         4 * static_cast<std::int64_t>(std::max<std::int32_t>(count, 0)));
  Print(console_, kMainTocSize, static_cast<int>(count));
  toc_.itemCount = count;

  // Only the entries the file holds take memory; the others are 0.
  const std::uint64_t left = BytesLeft(*store_, storeSize_);
  const std::uint64_t wanted = count > 0 ? static_cast<std::uint64_t>(count) : 0;
  const std::uint64_t stored = std::min<std::uint64_t>(wanted, left / 4);
  // With a count of 10 and 18 bytes left, 4 entries are stored and the table is cut short. With 3
  // bytes left none is stored, yet one entry is kept for the table itself. A count of 0 or below
  // gives no entries.
  tocCutShort_ = stored < wanted;
  const std::size_t entries = static_cast<std::size_t>(std::max<std::uint64_t>(stored, wanted > 0 ? 1 : 0));
  toc_.offsets.assign(entries, 0);
  toc_.sizes.assign(entries, 0);
  std::vector<unsigned char> raw(static_cast<std::size_t>(stored) * 4);
  const std::size_t got = raw.empty() ? 0 : store_->Read(raw.data(), raw.size());
  // A read that stops early leaves the later offsets 0, which means no record; an incomplete last
  // entry is dropped.
  for (std::size_t i = 0; i < got / 4; ++i) toc_.offsets[i] = Int32At(&raw[i * 4]);
  if (wanted > 0) {
    // Replaces whatever the file stores in entry 0.
    toc_.offsets[0] = tocOffset;
    toc_.sizes[0] = size;
  }
  return true;
}

void StoreReader::ReadMailboxName() {
  // A nonzero offset also proves that the item has an entry, which the write to `sizes` below
  // relies on.
  if (toc_.itemCount <= kMailboxNameItem || OffsetOf(kMailboxNameItem) == 0) return;
  SeekTo(OffsetOf(kMailboxNameItem));
  bytesRead_ += 4;
  char signature[4];
  if (!ReadExactly(*store_, signature, sizeof signature) ||
      std::string_view(signature, sizeof signature) != kItemSignature) {
    console_.Write(kNoMailboxNameRecord);
    return;
  }
  std::int32_t size = 0;
  if (!ReadInt32(size)) return;
  // Counts the stated size even if the file holds less, as ReadItem does for the other records.
  bytesRead_ += static_cast<std::int64_t>(size) + 4;
  toc_.sizes[kMailboxNameItem] = size;
  if (size <= 0) return;
  // Never more than the file holds.
  const std::uint64_t left = BytesLeft(*store_, storeSize_);
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(size), left));
  char* data = workBuffer_.Reserve(count);
  const std::size_t got = store_->Read(data, count);
  if (got <= kMailboxNameOffset) return;
  // Copied into a string, because the work buffer is reused by the next value.
  mailboxName_ = UpToZero(std::string_view(data + kMailboxNameOffset, got - kMailboxNameOffset));
}

StoreReader::RecordRead StoreReader::ReadRecord(std::int32_t item, MailRecord& record, ByteSink& tagLog,
                                                ForwardingText text) {
  // Counting is off for found items: they have no entry in `toc_.sizes`, which ReadItem writes
  // when it counts.
  Pass pass{tagLog, console_, !IsFoundItem(item), text == ForwardingText::kLeave};
  // Drops a failure left by an earlier read, which would otherwise be blamed on this record.
  store_->ClearFailure();
  const std::int64_t readBefore = bytesRead_;
  const RecordKind kind = ReadItem(item, OffsetOf(item), record, pass);
  bool textLeft = !leftText_.empty();
  // Text stays left out only for a mail that takes part in forwarding and has header content.
  // Otherwise it is decoded now, before the failure check below, so that a read failing here is
  // seen as well.
  if (textLeft && !(record.TakesPartInForwarding() && record.HasHeaderContent())) {
    if (!DecodeLeftText(record) && !pass.damaged) ReportCutShort(item, pass);
    textLeft = false;
  }
  // The places belong to this record alone; kept, they would be decoded into the next one.
  leftText_.clear();
  std::optional<ReadFailure> failure = store_->Failure();
  if (failure) {
    // Only the bytes before the failing one count as read.
    const std::int64_t start = OffsetOf(item);
    const std::uint64_t at = failure->position;
    // ReadItem has already counted the full stated size. For a record at 1000 whose read fails at
    // 1300, only 300 bytes are kept; the minimum below means that the count is never raised, as
    // for a found item that was not counted.
    const std::int64_t readHere =
        at > static_cast<std::uint64_t>(start) ? static_cast<std::int64_t>(std::min<std::uint64_t>(at - start, INT32_MAX)) : 0;
    bytesRead_ = std::min(bytesRead_, readBefore + readHere);
    store_->ClearFailure();
    return {kind, false, false, std::move(failure)};
  }
  return {kind, pass.damaged, textLeft, std::nullopt};
}

bool StoreReader::DecodeLeftText(MailRecord& record) {
  for (const StoreSpan& span : leftText_) {
    store_->Seek(span.at);
    std::string_view value;
    // The value may lie in the work buffer, so each item is decoded before the next is read.
    if (!ReadValue(*store_, workBuffer_, span.size, value)) return false;
    DecodeBodyItem(value, record, &pictureBuffers_);
  }
  return true;
}

std::optional<ReadFailure> StoreReader::ReadRecordAgain(std::int32_t item, MailRecord& record) {
  return ReadRecordAgainAt(OffsetOf(item), record);
}

std::optional<ReadFailure> StoreReader::ReadRecordAgainAt(std::int64_t offset, MailRecord& record) {
  Pass pass{nowhere_, nowhere_, false};
  store_->ClearFailure();
  // Item -1 belongs to neither the table nor the scan. That works only because this pass does not
  // count, so `toc_.sizes` is not indexed, and its messages go nowhere.
  ReadItem(-1, offset, record, pass);
  std::optional<ReadFailure> failure = store_->Failure();
  store_->ClearFailure();
  return failure;
}

void StoreReader::ReportCutShort(std::int32_t item, Pass& pass) {
  // A read that failed cut the record, not the file.
  if (store_->Failure()) return;
  // A found item's number means nothing in the file's own table, so its offset is printed instead.
  if (IsFoundItem(item)) {
    Print(pass.console, kFoundRecordCutShort, static_cast<unsigned long long>(OffsetOf(item)));
  } else {
    Print(pass.console, kRecordCutShort, static_cast<int>(item));
  }
  pass.damaged = true;
}

// Takes the table as a parameter because FindMailboxName passes a copy with more sizes filled in.
std::vector<DataGap> StoreReader::ScanStretches(const MainToc& toc) const {
  if (!tableLost_) return DataGaps(toc, storeSize_);
  std::vector<DataGap> all;
  if (storeSize_ > kHeaderAreaSize) all.push_back({kHeaderAreaSize, static_cast<std::int64_t>(storeSize_)});
  return all;
}

bool StoreReader::FindRecord(std::int32_t& item) {
  // The stretches are fixed at the first call, so the walk must have filled in the record sizes by
  // then; sizes learned later do not change the scan.
  if (!scan_) scan_ = std::make_unique<RecordScan>(ScanStretches(toc_), storeSize_);
  // Item numbers are 32-bit: a scan that would pass their end stops.
  if (toc_.offsets.size() + found_.size() >= static_cast<std::size_t>(INT32_MAX)) return false;
  const std::optional<FoundRecord> found = scan_->NextMail(*store_);
  if (!found) return false;
  found_.push_back({found->offset, found->size});
  foundBytes_ += static_cast<std::int64_t>(found->size) + kRecordHeaderSize;
  // With 10 table entries, the first record found is item 10 and the third is item 12.
  item = static_cast<std::int32_t>(toc_.offsets.size() + found_.size() - 1);
  return true;
}

std::uint32_t StoreReader::CountRecordsInGaps() {
  // Uses a scan of its own, so `scan_`, `found_` and the item numbers stay as they are.
  RecordScan scan(ScanStretches(toc_), storeSize_);
  std::uint32_t count = 0;
  while (scan.NextMail(*store_)) ++count;
  return count;
}

void StoreReader::FindMailboxName() {
  if (!mailboxName_.empty()) return;
  // The stretches are those the walk will leave: the sizes of the records
  // it will read are read ahead here.
  MainToc sized = toc_;
  for (std::size_t i = kFirstRecordItem; i < sized.offsets.size(); ++i) {
    if (sized.offsets[i] == 0) continue;
    SeekTo(sized.offsets[i]);
    char signature[4];
    std::int32_t size = 0;
    if (ReadExactly(*store_, signature, sizeof signature) &&
        std::string_view(signature, sizeof signature) == kItemSignature && ReadInt32(size)) {
      sized.sizes[i] = size;
    }
  }
  // A name longer than this is no name.
  constexpr std::size_t kMostNameBytes = 1024;
  RecordScan scan(ScanStretches(sized), storeSize_);
  while (const std::optional<FoundRecord> found = scan.Next(*store_)) {
    // Only records before the first mail can hold the name, so a mail ends the search.
    if (found->mail) return;
    if (found->size <= static_cast<std::int32_t>(kMailboxNameOffset)) continue;
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(found->size), kMailboxNameOffset + kMostNameBytes);
    char* data = workBuffer_.Reserve(count);
    store_->Seek(static_cast<std::uint64_t>(found->offset) + kRecordHeaderSize);
    const std::size_t got = store_->Read(data, count);
    if (got <= kMailboxNameOffset) continue;
    const std::string_view rest(data + kMailboxNameOffset, got - kMailboxNameOffset);
    const std::string_view name = UpToZero(rest);
    // The cast matters where char is signed: bytes from 0x80 up would be negative and pass for
    // control bytes.
    const bool text = std::none_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    // A name shorter than the rest proves that a zero byte was found. 1023 bytes and a zero are
    // accepted; 1024 bytes without one are not.
    if (name.size() < rest.size() && !name.empty() && text) {
      mailboxName_ = std::string(name);
      return;
    }
  }
}

std::int64_t StoreReader::TableReach() const {
  if (tableLost_) return 0;
  std::int64_t reach = tocEnd_;
  // Entry 0 is the table itself, whose end `tocEnd_` already gives.
  for (std::size_t i = 1; i < toc_.offsets.size(); ++i) {
    const std::int64_t offset = toc_.offsets[i];
    if (offset <= 0) continue;
    reach = std::max(reach, offset + kRecordHeaderSize + std::max<std::int32_t>(toc_.sizes[i], 0));
  }
  return reach;
}

StoreReader::RecordKind StoreReader::ReadItem(std::int32_t item, std::int64_t offset, MailRecord& record,
                                              Pass& pass) {
  if (offset == 0) return RecordKind::kNone;
  RecordDecodeState state;
  ResetMailRecord(record, state, &pictureBuffers_);
  SeekTo(offset);
  // The signature's 4 bytes are counted before the read, the size field and the contents only once
  // the size is known.
  if (pass.counting) bytesRead_ += 4;
  char signature[4];
  if (!ReadExactly(*store_, signature, sizeof signature) ||
      std::string_view(signature, sizeof signature) != kItemSignature) {
    // A failed read is no wrong signature: nothing is printed, and the caller learns of it from
    // the store.
    if (store_->Failure()) return RecordKind::kNone;
    pass.console.Write(kWrongRecordSignature);
    pass.damaged = true;
    return RecordKind::kNone;
  }
  std::int32_t size = 0;
  if (!ReadInt32(size)) {
    ReportCutShort(item, pass);
    return RecordKind::kNone;
  }
  if (pass.counting) {
    bytesRead_ += static_cast<std::int64_t>(size) + 4;
    toc_.sizes[static_cast<std::size_t>(item)] = size;
  }

  const std::int64_t recordEnd = offset + size + kRecordHeaderSize;
  bool cutShort = false;
  const std::uint64_t firstChunk = store_->Position();
  if (!ReadMark(kChunkStart, cutShort)) {
    // An empty record at the end of the file has its contents start at `recordEnd`, so finding no
    // mark there is not a cut.
    if (cutShort && static_cast<std::int64_t>(firstChunk) < recordEnd) ReportCutShort(item, pass);
    return store_->Failure() ? RecordKind::kNone : RecordKind::kNonMail;
  }
  ReadChunks(item, offset, recordEnd, size, record, state, pass);
  return RecordKind::kMail;
}

// Follows the chain of chunks: a length, tagged items, then a follow-up mark that says whether
// another chunk comes. The caller has already read the first start mark, so each round begins at a
// length.
void StoreReader::ReadChunks(std::int32_t item, std::int64_t recordStart, std::int64_t recordEnd,
                             std::int64_t recordRemaining, MailRecord& record, RecordDecodeState& state,
                             Pass& pass) {
  ItemContext context{*store_, workBuffer_, pass.tagLog, pass.console, storeSize_};
  context.pictureBuffers = &pictureBuffers_;
  if (pass.leaveText) context.leftText = &leftText_;
  // The chunk starts before the position: its signature was read.
  std::int64_t nextChunkPos = static_cast<std::int64_t>(store_->Position()) - static_cast<std::int64_t>(kMarkSize);
  // A mark that starts past the record's end and finds the file's end just
  // means there is no further chunk; anything else cut short is reported.
  auto inside = [&](std::uint64_t at) {
    const std::int64_t pos = static_cast<std::int64_t>(at);
    return pos >= recordStart && pos < recordEnd;
  };
  for (;;) {
    std::int32_t length = 0;
    if (!ReadInt32(length)) {
      ReportCutShort(item, pass);
      return;
    }
    // The length counts from the chunk's start mark: a chunk at 2000 with length 500 puts the next
    // one at 2500, wherever its items stopped.
    nextChunkPos += length;
    recordRemaining -= length;
    context.chunkRemaining = static_cast<std::int64_t>(length) - kChunkOverhead;

    while (context.chunkRemaining > 0) {
      unsigned char tagBytes[kTagSize];
      if (!ReadExactly(*store_, tagBytes, sizeof tagBytes)) {
        ReportCutShort(item, pass);
        return;
      }
      // Only the tag is taken off here; DecodeTaggedItem takes off the value. Each round thus uses
      // up at least the tag's bytes.
      context.chunkRemaining -= static_cast<std::int64_t>(kTagSize);
      const DataTag tag{tagBytes[0], tagBytes[1], tagBytes[2]};
      DecodeTaggedItem(tag, context, record, state);
      if (context.cutShort) {
        ReportCutShort(item, pass);
        return;
      }
      // Does not end the record: the follow-up mark is still looked for once the items stop.
      if (context.damaged) pass.damaged = true;
    }

    // A value that ran past the end of its chunk leaves the chunks after it
    // unread: the record is not read whole.
    if (context.chunkRemaining < 0) pass.damaged = true;

    // The follow-up mark is looked for where the items stopped.
    bool cutShort = false;
    const std::uint64_t markAt = store_->Position();
    const bool followUp = ReadMark(kChunkFollowUp, cutShort);
    if (cutShort) {
      if (inside(markAt)) ReportCutShort(item, pass);
      return;
    }
    // A length of 0 or less would not move `nextChunkPos` forward, and the same chunk could be
    // read without end. A record of 1200 with chunks of 500 and 700 has 700 left after the first
    // and 0 after the second, where it stops.
    if (!followUp || recordRemaining < 1 || length <= 0) return;

    SeekTo(nextChunkPos);
    const std::uint64_t startAt = store_->Position();
    const bool nextChunk = ReadMark(kChunkStart, cutShort);
    if (cutShort) {
      if (inside(startAt)) ReportCutShort(item, pass);
      return;
    }
    // Other bytes where a chunk should start end the record quietly, with what was decoded so far.
    if (!nextChunk) return;
  }
}

}  // namespace filcabex
