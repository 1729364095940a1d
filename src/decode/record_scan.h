// A scan of stretches of a store for the item records its table of
// contents does not reach.
//
// A record is known by what it says of itself: the signature "RS" 0 0, a
// size the file holds, and, for a mail record, data that begins with the
// chunk mark "AOLH". The scan reads the stretches it is given once, front
// to back, through a window of its own; a mail record it hands out is
// stepped over whole, so that nothing inside it is taken for another
// record, and the scan goes on after its end (also where that end lies
// beyond the stretch it was found in). Bytes that look like a signature
// but do not make such a record are passed over one byte at a time.
//
// The scan seeks the source before every read of its own, so the source
// may be read elsewhere between two calls.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/byte_io.h"
#include "decode/data_gaps.h"

namespace filcabex {

struct FoundRecord {
  std::int64_t offset;  // of its signature
  std::int32_t size;    // its stated size: it covers offset up to offset + size + 8
  bool mail;            // its data begins with the chunk mark
};

class RecordScan {
 public:
  // `stretches` in file order, none overlapping; `storeSize` the length of
  // the source.
  RecordScan(std::vector<DataGap> stretches, std::uint64_t storeSize);

  // The next record found, mail or not; none when the stretches are done.
  // After a mail record the scan goes on after its end, after any other
  // record at the byte after its signature's first byte.
  std::optional<FoundRecord> Next(ByteSource& source);
  // The next mail record, passing over the others.
  std::optional<FoundRecord> NextMail(ByteSource& source);

 private:
  // Makes the window hold the bytes from `at` on (as many as the file
  // holds, up to its capacity).
  void Fill(ByteSource& source, std::int64_t at);

  std::vector<DataGap> stretches_;
  std::size_t stretch_ = 0;
  std::int64_t position_ = 0;
  std::uint64_t storeSize_;
  std::vector<unsigned char> window_;
  std::int64_t windowStart_ = 0;
  std::size_t windowBytes_ = 0;
};

}  // namespace filcabex
