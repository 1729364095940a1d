// The walk over a store file: its magic, its table of contents (MainTOC),
// the mailbox name, and its records with their chunks.
//
// A StoreReader owns the store's byte source and the one work buffer every
// value of the store passes through. Open reads the header, the MainTOC
// and the mailbox name; ReadRecord then decodes the record of one MainTOC
// item into a MailRecord, writing the tag log entries to the sink it is
// given. Everything the walk has to say goes, as console text, to the
// console passed in, which must outlive the reader: nothing is printed
// anywhere else. The walk counts the bytes it reads and fills in the record
// sizes of the MainTOC, for the closing statistics; ReadRecordAgain decodes
// a record once more, silently and without counting, for a mail that is
// written after the walk.
//
// After the walk, the reader can scan the stretches that no record of the
// table covers for the mail records the table does not reach
// (decode/record_scan.h), or, when the table cannot be read at all, the
// whole file after the header area. Each record found gets an item number
// after those of the table (FindRecord) and is read like a record of the
// table, except that its bytes are not counted in the table's statistics.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_io.h"
#include "decode/data_gaps.h"
#include "decode/mail_record.h"
#include "decode/picture_buffers.h"
#include "decode/record_scan.h"
#include "decode/tag_decoder.h"
#include "decode/work_buffer.h"

namespace filcabex {

// The in-memory MainTOC: one offset and one size per item the file holds.
// Items past the end of `offsets` have offset 0 and size 0. Entry 0 stands
// for the MainTOC record itself.
struct MainToc {
  std::int32_t itemCount = 0;  // as stored
  std::vector<std::int32_t> offsets;
  std::vector<std::int32_t> sizes;  // 0 until the item's record is read
};

class StoreReader {
 public:
  // What one reading of a record found.
  enum class RecordKind {
    kNone,     // no record, or one whose signature or size could not be read
    kNonMail,  // a record without chunks
    kMail,     // a mail record, decoded
  };
  struct RecordRead {
    RecordKind kind = RecordKind::kNone;
    bool damaged = false;  // the record could not be read whole
    bool textLeft = false;  // its message text was stepped over (below)
    // A read of the store failed inside the record (not the file's end):
    // what was decoded is incomplete and must not be used. The record is
    // then neither damaged nor counted as read past the failure.
    std::optional<ReadFailure> readFailure;
  };
  // What the walk does with the message text of a mail that takes part in
  // forwarding. Such a mail is written after the walk from a reading of its
  // own (ReadRecordAgain), so the walk needs its text only to know whether
  // the mail has content. With kLeave, the text items that come once the
  // mail has an id are stepped over, not read; when the mail ends with its
  // ids and a sender, a recipient or a subject, they stay missing from
  // `body` and `images` (`textLeft`), otherwise they are decoded at the
  // record's end and the record is the one kDecode gives. Console, tag log
  // and counts are the same either way.
  enum class ForwardingText { kDecode, kLeave };

  // `keptPictureBytes`: the most picture memory kept from one record for
  // the next (decode/picture_buffers.h); readers that work side by side
  // share the memory one would keep.
  StoreReader(std::unique_ptr<ByteSource> store, ByteSink& console,
              std::size_t keptPictureBytes = PictureBuffers::kKeptBytes);
  StoreReader(const StoreReader&) = delete;
  StoreReader& operator=(const StoreReader&) = delete;

  // Reads the magic, the MainTOC and the mailbox name. False when the file
  // is no store that can be read, or a read of it failed; FailureReason
  // then says why, for standard error. With `withoutTable`, a MainTOC that
  // cannot be read (a wrong signature, an offset outside the file, cut
  // short) leaves the store open with no table (TableLost), for the scan.
  bool Open(bool withoutTable = false);
  std::string_view FailureReason() const { return failure_; }
  // The MainTOC could not be read (also when Open failed for it);
  // FailureReason says why.
  bool TableLost() const { return tableLost_; }

  // The mailbox name the store holds, as it holds it (up to its first zero
  // byte); empty when it holds none.
  const std::string& MailboxName() const { return mailboxName_; }

  // The MainTOC items that may hold records, in file order: FirstItem() up
  // to, not including, EndItem().
  std::int32_t FirstItem() const;
  std::int32_t EndItem() const;

  // Empties `record` (its picture memory kept) and decodes the record of
  // MainTOC item `item` into it, during the walk: tag log entries go to
  // `tagLog`, diagnostics to the console, and the bytes read are counted.
  // An item without a record leaves `record` alone.
  RecordRead ReadRecord(std::int32_t item, MailRecord& record, ByteSink& tagLog,
                        ForwardingText text = ForwardingText::kDecode);
  // The same once more after the walk: no tag log, no console, no counting.
  // The failure of a read of the store inside the record, if one failed.
  std::optional<ReadFailure> ReadRecordAgain(std::int32_t item, MailRecord& record);
  // The same for the record at `offset` (RecordOffset), which any reader
  // of the store can read.
  std::optional<ReadFailure> ReadRecordAgainAt(std::int64_t offset, MailRecord& record);
  // Where the record of `item` (of the table or found) begins; 0: none.
  std::int64_t RecordOffset(std::int32_t item) const;
  // The stated size of the record of `item` as far as it was read; 0
  // before.
  std::int32_t RecordSize(std::int32_t item) const;

  // The scan, after the walk: the next mail record that no record of the
  // table covers, as an item for ReadRecord; false when there is none
  // more. Its first call starts the scan over the data gaps of the table
  // (decode/data_gaps.h), or over everything after the header area when
  // the table is lost.
  bool FindRecord(std::int32_t& item);
  // The item is one that FindRecord gave.
  bool IsFoundItem(std::int32_t item) const;
  // The mail records found so far and the bytes they cover.
  std::uint32_t FoundRecords() const { return static_cast<std::uint32_t>(found_.size()); }
  std::int64_t FoundBytes() const { return foundBytes_; }
  // The mail records that lie in the data gaps of the table, counted
  // without reading them; after the walk, for a run that does not scan.
  std::uint32_t CountRecordsInGaps();
  // When the table gave no mailbox name: the name of the first record in
  // the stretches the scan would look at that comes before every mail
  // record, is no mail record and holds a name where the mailbox-name
  // record does (up to a zero byte, no control bytes). Reads the sizes of
  // the table's records to find the stretches; the name is then
  // MailboxName().
  void FindMailboxName();

  // How far the records of the table reach: the end of the MainTOC record
  // and of every record's extent (of one whose size was not read, its
  // signature and size); 0 when the table is lost.
  std::int64_t TableReach() const;

  // For the statistics: the MainTOC with the sizes of the records read,
  // the store's length, and the bytes the walk has read so far.
  const MainToc& Toc() const { return toc_; }
  std::uint64_t StoreSize() const { return storeSize_; }
  std::int64_t BytesRead() const { return bytesRead_; }
  // The file ends before the MainTOC's last entry.
  bool TocCutShort() const { return tocCutShort_; }

 private:
  // Where one reading of a record writes to, and whether it counts.
  struct Pass {
    ByteSink& tagLog;
    ByteSink& console;
    bool counting;
    bool leaveText = false;
    bool damaged = false;
  };

  // Open without the look at failed reads.
  bool ReadHeader(bool withoutTable);
  bool ReadInt32(std::int32_t& value);
  // Reads a 4-byte mark; a short read gives no mark at all.
  bool ReadMark(std::string_view expected, bool& cutShort);
  // A negative position lies before the file: every read there is empty.
  void SeekTo(std::int64_t position);
  std::int64_t OffsetOf(std::int64_t item) const;
  // An item of the table (offsets and sizes have an entry for it).
  bool InTable(std::int64_t item) const;
  struct Found;
  // The record the scan found for `item`; null for any other item.
  const Found* FoundOf(std::int64_t item) const;
  // The stretches the scan looks at, with the record sizes of `toc`.
  std::vector<DataGap> ScanStretches(const MainToc& toc) const;
  bool ReadMainToc(std::int32_t tocOffset);
  void ReadMailboxName();
  RecordKind ReadItem(std::int32_t item, std::int64_t offset, MailRecord& record, Pass& pass);
  void ReadChunks(std::int32_t item, std::int64_t recordStart, std::int64_t recordEnd,
                  std::int64_t recordRemaining, MailRecord& record, RecordDecodeState& state, Pass& pass);
  void ReportCutShort(std::int32_t item, Pass& pass);
  // Decodes the message text items the walk stepped over into `record`, in
  // their order; false when one cannot be read.
  bool DecodeLeftText(MailRecord& record);

  std::unique_ptr<ByteSource> store_;
  ByteSink& console_;
  NullSink nowhere_;
  WorkBuffer workBuffer_;
  // The picture memory of the records read before, for the next ones.
  PictureBuffers pictureBuffers_;
  std::uint64_t storeSize_ = 0;
  std::string failure_;
  MainToc toc_;
  std::string mailboxName_;
  std::int64_t bytesRead_ = 0;
  bool tocCutShort_ = false;
  bool tableLost_ = false;
  std::int64_t tocEnd_ = 0;  // where the MainTOC record's extent ends
  // The scan, once begun, and the mail records it found: the item of
  // found_[k] is the count of the table's entries plus k.
  std::unique_ptr<RecordScan> scan_;
  struct Found {
    std::int64_t offset;
    std::int32_t size;
  };
  std::vector<Found> found_;
  std::int64_t foundBytes_ = 0;
  // The message text items of the record being read that were stepped over.
  std::vector<StoreSpan> leftText_;
};

}  // namespace filcabex
