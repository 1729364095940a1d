#include "decode/store_reader.h"

#include <algorithm>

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

bool StoreReader::ReadInt32(std::int32_t& value) {
  unsigned char bytes[4];
  if (!ReadExactly(*store_, bytes, sizeof bytes)) return false;
  value = Int32At(bytes);
  return true;
}

bool StoreReader::ReadMark(std::string_view expected, bool& cutShort) {
  char bytes[kMarkSize];
  cutShort = !ReadExactly(*store_, bytes, sizeof bytes);
  return !cutShort && std::string_view(bytes, sizeof bytes) == expected;
}

void StoreReader::SeekTo(std::int64_t position) {
  store_->Seek(position < 0 ? storeSize_ : static_cast<std::uint64_t>(position));
}

std::int32_t StoreReader::OffsetOf(std::int64_t item) const {
  return item < static_cast<std::int64_t>(toc_.offsets.size()) ? toc_.offsets[static_cast<std::size_t>(item)] : 0;
}

std::int32_t StoreReader::FirstItem() const { return kFirstRecordItem; }

std::int32_t StoreReader::EndItem() const {
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(toc_.itemCount, static_cast<std::int64_t>(toc_.offsets.size())));
}

bool StoreReader::Open() {
  const bool read = ReadHeader();
  // A read that failed says so, whatever the bytes before it looked like.
  if (const std::optional<ReadFailure>& failure = store_->Failure()) {
    failure_ = failure->reason;
    return false;
  }
  return read;
}

bool StoreReader::ReadHeader() {
  storeSize_ = store_->Size();
  char* magic = workBuffer_.Reserve(kMagic.size());
  const std::size_t magicRead = store_->Read(magic, kMagic.size());
  const std::string_view magicText = UpToZero(std::string_view(magic, magicRead));
  Print(console_, kStoreId, static_cast<int>(magicText.size()), magicText.data());
  if (magicRead != kMagic.size() || std::string_view(magic, kMagic.size()) != kMagic) {
    console_.Write(kWrongFormat);
    failure_ = magicRead != kMagic.size() ? kEndsInHeader : kNotAStore;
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
    const bool cut = tocOffset < 0 || static_cast<std::uint64_t>(tocOffset) + kMainTocHeaderSize > storeSize_;
    failure_ = cut ? kEndsInMainToc : kNotAStore;
    return false;
  }
  ReadMailboxName();
  return true;
}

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
  bytesRead_ = static_cast<std::int64_t>(size) + kHeaderAreaSize + kRecordHeaderSize;
  if (!ReadInt32(count)) return false;
  Print(console_, kMainTocSize, static_cast<int>(count));
  toc_.itemCount = count;

  // Only the entries the file holds take memory; the others are 0.
  const std::uint64_t left = BytesLeft(*store_, storeSize_);
  const std::uint64_t wanted = count > 0 ? static_cast<std::uint64_t>(count) : 0;
  const std::uint64_t stored = std::min<std::uint64_t>(wanted, left / 4);
  tocCutShort_ = stored < wanted;
  const std::size_t entries = static_cast<std::size_t>(std::max<std::uint64_t>(stored, wanted > 0 ? 1 : 0));
  toc_.offsets.assign(entries, 0);
  toc_.sizes.assign(entries, 0);
  std::vector<unsigned char> raw(static_cast<std::size_t>(stored) * 4);
  const std::size_t got = raw.empty() ? 0 : store_->Read(raw.data(), raw.size());
  for (std::size_t i = 0; i < got / 4; ++i) toc_.offsets[i] = Int32At(&raw[i * 4]);
  if (wanted > 0) {
    toc_.offsets[0] = tocOffset;
    toc_.sizes[0] = size;
  }
  return true;
}

void StoreReader::ReadMailboxName() {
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
  bytesRead_ += static_cast<std::int64_t>(size) + 4;
  toc_.sizes[kMailboxNameItem] = size;
  if (size <= 0) return;
  // Never more than the file holds.
  const std::uint64_t left = BytesLeft(*store_, storeSize_);
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(size), left));
  char* data = workBuffer_.Reserve(count);
  const std::size_t got = store_->Read(data, count);
  if (got <= kMailboxNameOffset) return;
  mailboxName_ = UpToZero(std::string_view(data + kMailboxNameOffset, got - kMailboxNameOffset));
}

StoreReader::RecordRead StoreReader::ReadRecord(std::int32_t item, MailRecord& record, ByteSink& tagLog,
                                                ForwardingText text) {
  Pass pass{tagLog, console_, true, text == ForwardingText::kLeave};
  store_->ClearFailure();
  const std::int64_t readBefore = bytesRead_;
  const RecordKind kind = ReadItem(item, record, pass);
  bool textLeft = !leftText_.empty();
  if (textLeft && !(record.TakesPartInForwarding() && record.HasHeaderContent())) {
    if (!DecodeLeftText(record) && !pass.damaged) ReportCutShort(item, pass);
    textLeft = false;
  }
  leftText_.clear();
  std::optional<ReadFailure> failure = store_->Failure();
  if (failure) {
    // Only the bytes before the failing one count as read.
    const std::int64_t start = OffsetOf(item);
    const std::uint64_t at = failure->position;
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
    if (!ReadValue(*store_, workBuffer_, span.size, value)) return false;
    DecodeBodyItem(value, record, &pictureBuffers_);
  }
  return true;
}

std::optional<ReadFailure> StoreReader::ReadRecordAgain(std::int32_t item, MailRecord& record) {
  Pass pass{nowhere_, nowhere_, false};
  store_->ClearFailure();
  ReadItem(item, record, pass);
  std::optional<ReadFailure> failure = store_->Failure();
  store_->ClearFailure();
  return failure;
}

void StoreReader::ReportCutShort(std::int32_t item, Pass& pass) {
  // A read that failed cut the record, not the file.
  if (store_->Failure()) return;
  Print(pass.console, kRecordCutShort, static_cast<int>(item));
  pass.damaged = true;
}

StoreReader::RecordKind StoreReader::ReadItem(std::int32_t item, MailRecord& record, Pass& pass) {
  const std::int32_t offset = OffsetOf(item);
  if (offset == 0) return RecordKind::kNone;
  RecordDecodeState state;
  ResetMailRecord(record, state, &pictureBuffers_);
  SeekTo(offset);
  if (pass.counting) bytesRead_ += 4;
  char signature[4];
  if (!ReadExactly(*store_, signature, sizeof signature) ||
      std::string_view(signature, sizeof signature) != kItemSignature) {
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

  const std::int64_t recordEnd = static_cast<std::int64_t>(offset) + size + kRecordHeaderSize;
  bool cutShort = false;
  const std::uint64_t firstChunk = store_->Position();
  if (!ReadMark(kChunkStart, cutShort)) {
    if (cutShort && static_cast<std::int64_t>(firstChunk) < recordEnd) ReportCutShort(item, pass);
    return store_->Failure() ? RecordKind::kNone : RecordKind::kNonMail;
  }
  ReadChunks(item, offset, recordEnd, size, record, state, pass);
  return RecordKind::kMail;
}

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
    nextChunkPos += length;
    recordRemaining -= length;
    context.chunkRemaining = static_cast<std::int64_t>(length) - kChunkOverhead;

    while (context.chunkRemaining > 0) {
      unsigned char tagBytes[kTagSize];
      if (!ReadExactly(*store_, tagBytes, sizeof tagBytes)) {
        ReportCutShort(item, pass);
        return;
      }
      context.chunkRemaining -= static_cast<std::int64_t>(kTagSize);
      const DataTag tag{tagBytes[0], tagBytes[1], tagBytes[2]};
      DecodeTaggedItem(tag, context, record, state);
      if (context.cutShort) {
        ReportCutShort(item, pass);
        return;
      }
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
    if (!followUp || recordRemaining < 1 || length <= 0) return;

    SeekTo(nextChunkPos);
    const std::uint64_t startAt = store_->Position();
    const bool nextChunk = ReadMark(kChunkStart, cutShort);
    if (cutShort) {
      if (inside(startAt)) ReportCutShort(item, pass);
      return;
    }
    if (!nextChunk) return;
  }
}

}  // namespace filcabex
