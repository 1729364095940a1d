#include "driver/conversion_run.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

#include "common/console_messages.h"
#include "common/little_endian.h"
#include "common/local_time.h"
#include "common/paths.h"
#include "common/text.h"
#include "decode/store_format.h"
#include "decode/tag_decoder.h"
#include "decode/work_buffer.h"
#include "driver/command_line.h"
#include "driver/error_report.h"
#include "driver/ordered_console.h"
#include "driver/placement.h"
#include "driver/statistics.h"

namespace filcabex {
namespace {

using namespace store;

// Replaces every byte of the mailbox name that could change what the output
// path means (separators, control bytes, characters no file system takes,
// blanks and dots at its end).
std::string SafeMailboxName(std::string_view name) {
  std::string safe(name);
  for (char& c : safe) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
        c == '"' || c == '<' || c == '>' || c == '|') {
      c = '_';
    }
  }
  // Windows drops blanks and dots at the end of a directory name: they
  // become "_" on every platform, so that all write the same names.
  for (auto c = safe.rbegin(); c != safe.rend() && (*c == ' ' || *c == '.'); ++c) *c = '_';
  return safe;
}

class ConversionRun final : public RecordLoader {
 public:
  ConversionRun(const CommandLine& line, FileSystem& files, ByteSink& console, ByteSink& errors,
                const RunOptions& options)
      : pfcPath_(line.storePath),
        storePath_(PathFromArgument(line.storePath)),
        outputRoot_(line.outputDir),
        format_(line.format),
        files_(files),
        console_(console),
        errors_(errors),
        options_(options) {}

  int Run();
  std::unique_ptr<MailRecord> LoadRecord(std::int32_t item) override;
  void ReleaseRecord(std::unique_ptr<MailRecord> record) override;

 private:
  bool ReadInt32(std::int32_t& value) {
    unsigned char bytes[4];
    if (!ReadExactly(*pfcFile_, bytes, sizeof bytes)) return false;
    value = Int32At(bytes);
    return true;
  }
  // Reads a 4-byte mark; a short read gives no mark at all.
  bool ReadMark(std::string_view expected, bool& cutShort) {
    char bytes[4];
    cutShort = !ReadExactly(*pfcFile_, bytes, sizeof bytes);
    return !cutShort && std::string_view(bytes, sizeof bytes) == expected;
  }
  // A negative position lies before the file: every read there is empty.
  void SeekTo(std::int64_t position) {
    pfcFile_->Seek(position < 0 ? storeSize_ : static_cast<std::uint64_t>(position));
  }
  std::int32_t OffsetOf(std::int64_t item) const {
    return item < static_cast<std::int64_t>(toc_.offsets.size()) ? toc_.offsets[item] : 0;
  }

  bool ReadMainToc(std::int32_t tocOffset);
  void ReadMailboxName();
  // Where one reading of a record writes to: the run's tag log and console
  // during the walk, nowhere when a kept mail is decoded again. Only the
  // walk counts what it reads.
  struct RecordPass {
    ByteSink& tagLog;
    ByteSink& console;
    bool counting;
    bool damaged = false;  // the record could not be read whole
  };
  enum class RecordKind { kSkipped, kNonMail, kMail };

  void ProcessItem(std::int32_t item);
  void ShowProgress();
  RecordKind ReadRecord(std::int32_t item, MailRecord& record, RecordDecodeState& state,
                        RecordPass& pass);
  void ReadRecordChunks(std::int32_t item, std::int64_t recordStart, std::int64_t recordEnd,
                        std::int64_t recordRemaining, MailRecord& record, RecordDecodeState& state,
                        RecordPass& pass);
  void ReportCutShort(std::int32_t item, RecordPass& pass) {
    Print(pass.console, kRecordCutShort, static_cast<int>(item));
    pass.damaged = true;
  }
  bool StopRequested() const { return options_.interrupt != nullptr && options_.interrupt->load() != 0; }
  // Ends an interrupted run: what is complete keeps its name, the rest goes.
  int Interrupted();
  // The line on standard error that says what the run did.
  void PrintSummary();

  // The path's line on standard error.
  void ReportError(const std::string& path, std::string_view reason) {
    PrintError(errors_, path, reason);
  }
  void ReportError(const std::filesystem::path& path, std::string_view reason) {
    PrintError(errors_, PathText(path), reason);
  }
  // The same for an output path; where it cannot be written beside the
  // store for want of rights, the line points to -o.
  void ReportOutputError(const std::filesystem::path& path, std::string reason) {
    if (outputRoot_.empty() && IsReadOnlyReason(reason)) reason += kUseOutputOption;
    ReportError(path, reason);
  }
  // Removes what an earlier run left unfinished in `directory`.
  void RemoveLeftovers(const std::filesystem::path& directory);
  // Where the mail directory and the tag log go.
  void PlaceOutput();

  std::string pfcPath_;              // as given, for the console
  std::filesystem::path storePath_;  // the same, to be opened
  std::string outputRoot_;           // empty: beside the store
  OutputFormat format_;
  FileSystem& files_;
  OrderedConsole console_;
  ByteSink& errors_;
  const RunOptions& options_;

  std::unique_ptr<ByteSource> pfcFile_;
  std::uint64_t storeSize_ = 0;
  std::unique_ptr<OutputFile> tagLog_;
  WorkBuffer workBuffer_;
  MainToc toc_;
  std::string mailboxName_;
  std::filesystem::path outputDir_;
  std::filesystem::path logPath_;
  // The mailbox name is the store's file name, not a name the store holds.
  bool mailboxFromFileName_ = false;
  RunCounts counts_;
  std::uint32_t damagedRecords_ = 0;
  bool tocCutShort_ = false;  // the file ends before the table's last entry
  std::unique_ptr<MailRecord> current_;
  // Records no longer in use, for the decoding of kept mails.
  std::vector<std::unique_ptr<MailRecord>> spareRecords_;
  RecordDecodeState state_;
  std::unique_ptr<OutputPlacement> placement_;
  std::chrono::steady_clock::time_point lastFlush_ = std::chrono::steady_clock::now();
};

int ConversionRun::Run() {
  console_.Write(kStart);
  pfcFile_ = files_.OpenForReading(storePath_);
  if (!pfcFile_) {
    Print(console_, kCantOpenStore, pfcPath_.c_str());
    ReportError(pfcPath_, files_.LastError());
    return kExitFailed;
  }
  storeSize_ = pfcFile_->Size();

  char* magic = workBuffer_.Reserve(kMagic.size());
  const std::size_t magicRead = pfcFile_->Read(magic, kMagic.size());
  const std::string_view magicText = UpToZero(std::string_view(magic, magicRead));
  Print(console_, kStoreId, static_cast<int>(magicText.size()), magicText.data());
  if (magicRead != kMagic.size() || std::string_view(magic, kMagic.size()) != kMagic) {
    console_.Write(kWrongFormat);
    ReportError(pfcPath_, magicRead != kMagic.size() ? kEndsInHeader : kNotAStore);
    return kExitFailed;
  }

  pfcFile_->Seek(kMainTocOffsetField);
  std::int32_t tocOffset = 0;
  if (!ReadInt32(tocOffset)) {
    console_.Write(kWrongFormat);
    ReportError(pfcPath_, kEndsInHeader);
    return kExitFailed;
  }
  Print(console_, kMainTocAt, static_cast<std::uint32_t>(tocOffset));
  if (!ReadMainToc(tocOffset)) {
    console_.Write(kMainTocWrongFormat);
    // The table's signature and two counts.
    const bool cut = tocOffset < 0 || static_cast<std::uint64_t>(tocOffset) + 12 > storeSize_;
    ReportError(pfcPath_, cut ? kEndsInMainToc : kNotAStore);
    return kExitFailed;
  }

  current_ = std::make_unique<MailRecord>();
  ReadMailboxName();
  if (mailboxName_.empty()) {
    mailboxName_ = std::string(BaseName(pfcPath_));
    mailboxFromFileName_ = true;
  }
  PlaceOutput();
  Print(console_, kReadingMailbox, mailboxName_.c_str());

  tagLog_ = files_.OpenForWriting(logPath_);
  if (!tagLog_) {
    Print(console_, kCantOpenTagLog, PathText(logPath_).c_str());
    ReportOutputError(logPath_, files_.LastError());
    return kExitFailed;
  }
  placement_ = std::make_unique<OutputPlacement>(files_, console_, errors_, *this, outputDir_,
                                                options_.contentIdDomain, format_);

  const std::int64_t walkEnd =
      std::min<std::int64_t>(toc_.itemCount, static_cast<std::int64_t>(toc_.offsets.size()));
  for (std::int64_t item = 2; item < walkEnd; ++item) {
    if (StopRequested()) return Interrupted();
    ProcessItem(static_cast<std::int32_t>(item));
  }

  ReleaseRecord(std::move(current_));
  if (!placement_->FinishRun([this] { return StopRequested(); }) || StopRequested()) return Interrupted();

  bool complete = placement_->AllWritten();
  if (!tagLog_->Close()) {
    Print(console_, kCantWriteTagLog, PathText(logPath_).c_str());
    ReportError(logPath_, tagLog_->FailureReason());
    complete = false;
  } else if (tagLog_->Placed() == OutputFile::Placement::kOtherName) {
    Print(errors_, kHoldsAnotherTagLog, PathText(logPath_).c_str(), PathText(tagLog_->PlacedPath()).c_str());
  }
  PrintStatistics(toc_, storeSize_, counts_, console_);
  console_.Flush();
  PrintSummary();
  if (!complete) return kExitFailed;
  return damagedRecords_ > 0 || tocCutShort_ ? kExitDamagedStore : kExitCompleted;
}

int ConversionRun::Interrupted() {
  tagLog_->Discard();
  placement_->DropUnfinished();
  console_.Flush();
  const std::uint32_t written = placement_->Counts().written;
  Print(errors_, kInterrupted, static_cast<unsigned>(written), written == 1 ? "file" : "files",
        PathText(outputDir_).c_str());
  return 128 + options_.interrupt->load();
}

void ConversionRun::PrintSummary() {
  const FileCounts& files = placement_->Counts();
  std::string line = Format(kSummaryWritten, static_cast<unsigned>(files.written), files.written == 1 ? "mail" : "mails",
                            PathText(outputDir_).c_str());
  if (files.otherName > 0) line += Format(kSummaryOtherName, static_cast<unsigned>(files.otherName));
  if (files.alreadyThere > 0) {
    line += Format(kSummaryAlreadyThere, static_cast<unsigned>(files.alreadyThere),
                   files.alreadyThere == 1 ? "mail" : "mails");
  }
  if (files.notWritten > 0) {
    line += Format(kSummaryNotWritten, static_cast<unsigned>(files.notWritten),
                   files.notWritten == 1 ? "mail" : "mails");
  }
  if (damagedRecords_ > 0) {
    line += Format(kSummaryDamaged, static_cast<unsigned>(damagedRecords_), damagedRecords_ == 1 ? "record" : "records");
  }
  if (tocCutShort_) line += kSummaryTocCutShort;
  line += '\n';
  errors_.Write(line);
}

void ConversionRun::RemoveLeftovers(const std::filesystem::path& directory) {
  const std::filesystem::path where = directory.empty() ? std::filesystem::path(".") : directory;
  const std::size_t removed = files_.RemoveLeftovers(directory);
  if (removed > 0) {
    Print(errors_, kLeftoversRemoved, PathText(where).c_str(), static_cast<unsigned>(removed),
          removed == 1 ? "file" : "files");
  }
}

void ConversionRun::PlaceOutput() {
  // The directory's name: a name the store holds is ISO-8859-1 text; the
  // store's own file name is a path already.
  std::filesystem::path directoryName = PathFromStoreText("mail_");
  directoryName += mailboxFromFileName_ ? storePath_.filename() : PathFromStoreText(mailboxName_);
  if (outputRoot_.empty()) {
    outputDir_ = storePath_.parent_path() / directoryName;
    logPath_ = PathFromArgument(pfcPath_ + ".txt");
  } else {
    const std::filesystem::path root = PathFromArgument(outputRoot_);
    if (!files_.CreateDirectories(root)) ReportError(root, files_.LastError());
    outputDir_ = root / directoryName;
    std::filesystem::path logName = storePath_.filename();
    logName += PathFromStoreText(".txt");
    logPath_ = root / logName;
  }
  if (files_.CreateDirectory(outputDir_)) {
    RemoveLeftovers(outputDir_);
  } else {
    ReportOutputError(outputDir_, files_.LastError());
  }
  RemoveLeftovers(logPath_.parent_path());
}

bool ConversionRun::ReadMainToc(std::int32_t tocOffset) {
  SeekTo(tocOffset);
  char signature[4];
  if (!ReadExactly(*pfcFile_, signature, sizeof signature) ||
      std::string_view(signature, sizeof signature) != kMainTocSignature) {
    return false;
  }
  std::int32_t size = 0;
  std::int32_t count = 0;
  if (!ReadInt32(size)) return false;
  counts_.bytesRead = static_cast<std::int64_t>(size) + kHeaderAreaSize + 8;
  if (!ReadInt32(count)) return false;
  Print(console_, kMainTocSize, static_cast<int>(count));
  toc_.itemCount = count;

  // Only the entries the file holds take memory; the others are 0.
  const std::uint64_t left = BytesLeft(*pfcFile_, storeSize_);
  const std::uint64_t wanted = count > 0 ? static_cast<std::uint64_t>(count) : 0;
  const std::uint64_t stored = std::min<std::uint64_t>(wanted, left / 4);
  tocCutShort_ = stored < wanted;
  const std::size_t entries = static_cast<std::size_t>(std::max<std::uint64_t>(stored, wanted > 0 ? 1 : 0));
  toc_.offsets.assign(entries, 0);
  toc_.sizes.assign(entries, 0);
  std::vector<unsigned char> raw(static_cast<std::size_t>(stored) * 4);
  const std::size_t got = raw.empty() ? 0 : pfcFile_->Read(raw.data(), raw.size());
  for (std::size_t i = 0; i < got / 4; ++i) toc_.offsets[i] = Int32At(&raw[i * 4]);
  if (wanted > 0) {
    toc_.offsets[0] = tocOffset;
    toc_.sizes[0] = size;
  }
  return true;
}

void ConversionRun::ReadMailboxName() {
  if (toc_.itemCount < 2 || OffsetOf(1) == 0) return;
  SeekTo(OffsetOf(1));
  counts_.bytesRead += 4;
  char signature[4];
  if (!ReadExactly(*pfcFile_, signature, sizeof signature) ||
      std::string_view(signature, sizeof signature) != kItemSignature) {
    console_.Write(kNoMailboxNameRecord);
    return;
  }
  std::int32_t size = 0;
  if (!ReadInt32(size)) return;
  counts_.bytesRead += static_cast<std::int64_t>(size) + 4;
  toc_.sizes[1] = size;
  if (size <= 0) return;
  // Never more than the file holds.
  const std::uint64_t left = BytesLeft(*pfcFile_, storeSize_);
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(size), left));
  char* data = workBuffer_.Reserve(count);
  const std::size_t got = pfcFile_->Read(data, count);
  if (got <= kMailboxNameOffset) return;
  mailboxName_ = SafeMailboxName(
      UpToZero(std::string_view(data + kMailboxNameOffset, got - kMailboxNameOffset)));
}

void ConversionRun::ProcessItem(std::int32_t item) {
  if (OffsetOf(item) == 0) return;
  ResetMailRecord(*current_, state_);
  RecordPass pass{*tagLog_, console_, true};
  const RecordKind kind = ReadRecord(item, *current_, state_, pass);
  if (pass.damaged) ++damagedRecords_;
  switch (kind) {
    case RecordKind::kSkipped:
      return;
    case RecordKind::kNonMail:
      ++counts_.nonMailCount;
      return;
    case RecordKind::kMail:
      break;
  }
  tagLog_->Write("\r\n");
  console_.Write(kProgressMark);
  ShowProgress();
  if (options_.onRecord) options_.onRecord(*current_, item);
  placement_->FinishRecord(*current_, item);
  ++counts_.mailCount;
}

void ConversionRun::ShowProgress() {
  // A terminal is flushed after every mark, so that a person watching sees
  // it as soon as it is settled; a file or a pipe gets the marks in
  // batches, flushed at least every 100 ms.
  if (console_.IsTerminal()) {
    console_.Flush();
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - lastFlush_ >= std::chrono::milliseconds(100)) {
    console_.Flush();
    lastFlush_ = now;
  }
}

std::unique_ptr<MailRecord> ConversionRun::LoadRecord(std::int32_t item) {
  std::unique_ptr<MailRecord> record;
  if (spareRecords_.empty()) {
    record = std::make_unique<MailRecord>();
  } else {
    record = std::move(spareRecords_.back());
    spareRecords_.pop_back();
  }
  RecordDecodeState state;
  NullSink nowhere;
  RecordPass pass{nowhere, nowhere, false};
  ReadRecord(item, *record, state, pass);
  return record;
}

void ConversionRun::ReleaseRecord(std::unique_ptr<MailRecord> record) {
  // Two are enough: a kept mail and the one it forwards. What a spare one
  // keeps of its mail is its picture memory.
  if (!record || spareRecords_.size() >= 2) return;
  RecordDecodeState state;
  ResetMailRecord(*record, state);
  spareRecords_.push_back(std::move(record));
}

ConversionRun::RecordKind ConversionRun::ReadRecord(std::int32_t item, MailRecord& record,
                                                    RecordDecodeState& state, RecordPass& pass) {
  const std::int32_t offset = OffsetOf(item);
  SeekTo(offset);
  if (pass.counting) counts_.bytesRead += 4;
  char signature[4];
  if (!ReadExactly(*pfcFile_, signature, sizeof signature) ||
      std::string_view(signature, sizeof signature) != kItemSignature) {
    pass.console.Write(kWrongRecordSignature);
    pass.damaged = true;
    return RecordKind::kSkipped;
  }
  std::int32_t size = 0;
  if (!ReadInt32(size)) {
    ReportCutShort(item, pass);
    return RecordKind::kSkipped;
  }
  if (pass.counting) {
    counts_.bytesRead += static_cast<std::int64_t>(size) + 4;
    toc_.sizes[static_cast<std::size_t>(item)] = size;
  }

  const std::int64_t recordEnd = static_cast<std::int64_t>(offset) + size + 8;
  bool cutShort = false;
  const std::uint64_t firstChunk = pfcFile_->Position();
  if (!ReadMark(kChunkStart, cutShort)) {
    if (cutShort && static_cast<std::int64_t>(firstChunk) < recordEnd) ReportCutShort(item, pass);
    return RecordKind::kNonMail;
  }
  ReadRecordChunks(item, offset, recordEnd, size, record, state, pass);
  return RecordKind::kMail;
}

void ConversionRun::ReadRecordChunks(std::int32_t item, std::int64_t recordStart,
                                     std::int64_t recordEnd, std::int64_t recordRemaining,
                                     MailRecord& record, RecordDecodeState& state,
                                     RecordPass& pass) {
  ItemContext context{*pfcFile_, workBuffer_, pass.tagLog, pass.console, storeSize_};
  // The chunk starts 4 bytes before the position: its signature was read.
  std::int64_t nextChunkPos = static_cast<std::int64_t>(pfcFile_->Position()) - 4;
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
      unsigned char tagBytes[3];
      if (!ReadExactly(*pfcFile_, tagBytes, sizeof tagBytes)) {
        ReportCutShort(item, pass);
        return;
      }
      context.chunkRemaining -= 3;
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
    const std::uint64_t markAt = pfcFile_->Position();
    const bool followUp = ReadMark(kChunkFollowUp, cutShort);
    if (cutShort) {
      if (inside(markAt)) ReportCutShort(item, pass);
      return;
    }
    if (!followUp || recordRemaining < 1 || length <= 0) return;

    SeekTo(nextChunkPos);
    const std::uint64_t startAt = pfcFile_->Position();
    const bool nextChunk = ReadMark(kChunkStart, cutShort);
    if (cutShort) {
      if (inside(startAt)) ReportCutShort(item, pass);
      return;
    }
    if (!nextChunk) return;
  }
}

}  // namespace

int RunConversion(const std::vector<std::string>& arguments, FileSystem& files, ByteSink& console,
                  const RunOptions& options) {
  NullSink noErrors;
  ByteSink& errors = options.errors != nullptr ? *options.errors : noErrors;
  const CommandLine line = ParseCommandLine(arguments);
  switch (line.action) {
    case CommandLine::Action::kHelp:
      console.Write(kHelp);
      return kExitCompleted;
    case CommandLine::Action::kVersion:
      Print(console, kVersion, FILCABEX_VERSION);
      return kExitCompleted;
    case CommandLine::Action::kUsage:
      errors.Write(line.storesGiven == 0 ? kNoStoreGiven : kOneStoreAtATime);
      errors.Write(kTryHelp);
      console.Write(kUsage);
      return kExitUsage;
    case CommandLine::Action::kBadOption:
      if (!line.badFormat.empty()) {
        Print(errors, kUnknownFormat, line.badFormat.c_str());
      } else if (line.valueMissing && (line.badOption == "-f" || line.badOption.starts_with("--format"))) {
        Print(errors, kOptionNeedsFormat, line.badOption.c_str());
      } else if (line.valueMissing) {
        Print(errors, kOptionNeedsDirectory, line.badOption.c_str());
      } else {
        Print(errors, kUnknownOption, line.badOption.c_str());
      }
      errors.Write(kTryHelp);
      console.Write(kUsage);
      return kExitUsage;
    case CommandLine::Action::kConvert:
      break;
  }
  if (const auto zone = UnknownLocalTimeZone()) Print(errors, kUnknownTimeZone, zone->c_str());
  ConversionRun run(line, files, console, errors, options);
  return run.Run();
}

}  // namespace filcabex
