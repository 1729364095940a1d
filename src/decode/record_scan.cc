#include "decode/record_scan.h"

#include <algorithm>
#include <cstring>

#include "common/little_endian.h"
#include "decode/store_format.h"

namespace filcabex {
namespace {

// A window large enough that the scan reads in long sequential runs.
constexpr std::size_t kWindowBytes = 1 << 16;
// Signature, size and the chunk mark: what a candidate must show.
constexpr std::size_t kCandidateBytes = store::kRecordHeaderSize + store::kMarkSize;

}  // namespace

RecordScan::RecordScan(std::vector<DataGap> stretches, std::uint64_t storeSize)
    : stretches_(std::move(stretches)), storeSize_(storeSize), window_(kWindowBytes) {
  if (!stretches_.empty()) position_ = stretches_.front().begin;
}

void RecordScan::Fill(ByteSource& source, std::int64_t at) {
  windowStart_ = at;
  windowBytes_ = 0;
  if (!source.Seek(static_cast<std::uint64_t>(at))) return;
  windowBytes_ = source.Read(window_.data(), window_.size());
}

std::optional<FoundRecord> RecordScan::Next(ByteSource& source) {
  const std::int64_t size = static_cast<std::int64_t>(storeSize_);
  while (stretch_ < stretches_.size()) {
    const DataGap& stretch = stretches_[stretch_];
    position_ = std::max(position_, stretch.begin);
    // A signature that begins in the stretch may reach out of it.
    const std::int64_t last =
        std::min(stretch.end, size - static_cast<std::int64_t>(store::kRecordHeaderSize) + 1);
    if (position_ >= last) {
      ++stretch_;
      continue;
    }
    const std::int64_t windowEnd = windowStart_ + static_cast<std::int64_t>(windowBytes_);
    if (position_ < windowStart_ || position_ + static_cast<std::int64_t>(kCandidateBytes) > windowEnd) {
      Fill(source, position_);
      if (windowBytes_ < store::kRecordHeaderSize) {
        ++stretch_;
        continue;
      }
    }
    // Look for the signature's first two bytes in the window, up to where
    // the stretch ends or the window can no longer show a whole candidate.
    const std::size_t from = static_cast<std::size_t>(position_ - windowStart_);
    const std::size_t to = static_cast<std::size_t>(
        std::min<std::int64_t>(last - windowStart_,
                               static_cast<std::int64_t>(windowBytes_) -
                                   static_cast<std::int64_t>(store::kRecordHeaderSize) + 1));
    const unsigned char* begin = window_.data() + from;
    const void* hit = from < to ? std::memchr(begin, 'R', to - from) : nullptr;
    if (hit == nullptr) {
      position_ = windowStart_ + static_cast<std::int64_t>(std::max(from, to));
      continue;
    }
    const std::size_t at = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - window_.data());
    const std::int64_t offset = windowStart_ + static_cast<std::int64_t>(at);
    if (at + kCandidateBytes > windowBytes_ && offset + static_cast<std::int64_t>(kCandidateBytes) <= size) {
      // The candidate runs out of the window: the window moves to it.
      Fill(source, offset);
      position_ = offset;
      continue;
    }
    const unsigned char* bytes = window_.data() + at;
    position_ = offset + 1;
    if (std::memcmp(bytes, store::kItemSignature.data(), store::kItemSignature.size()) != 0) continue;
    const std::int32_t recordSize = Int32At(bytes + 4);
    if (recordSize < 0 || offset + static_cast<std::int64_t>(store::kRecordHeaderSize) + recordSize > size) {
      continue;
    }
    const bool mail = recordSize >= static_cast<std::int32_t>(store::kMarkSize) &&
                      at + kCandidateBytes <= windowBytes_ &&
                      std::memcmp(bytes + store::kRecordHeaderSize, store::kChunkStart.data(),
                                  store::kMarkSize) == 0;
    if (mail) position_ = offset + static_cast<std::int64_t>(store::kRecordHeaderSize) + recordSize;
    return FoundRecord{offset, recordSize, mail};
  }
  return std::nullopt;
}

std::optional<FoundRecord> RecordScan::NextMail(ByteSource& source) {
  for (;;) {
    std::optional<FoundRecord> found = Next(source);
    if (!found || found->mail) return found;
  }
}

}  // namespace filcabex
