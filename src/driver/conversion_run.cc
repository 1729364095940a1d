#include "driver/conversion_run.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "common/console_messages.h"
#include "common/local_time.h"
#include "common/paths.h"
#include "common/processors.h"
#include "common/text.h"
#include "decode/store_reader.h"
#include "driver/command_line.h"
#include "driver/error_report.h"
#include "driver/ordered_console.h"
#include "driver/file_tally.h"
#include "driver/mail_names.h"
#include "driver/mail_output.h"
#include "driver/message_files.h"
#include "driver/message_pool.h"
#include "driver/statistics.h"

namespace filcabex {
namespace {

// How long bringing the files onto the disk may take before a terminal is
// told why the run waits.
constexpr std::chrono::milliseconds kLongFlush{500};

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

class ConversionRun final {
 public:
  ConversionRun(const CommandLine& line, const std::string& store, FileSystem& files, ByteSink& console,
                ByteSink& errors, const RunOptions& options)
      : pfcPath_(store),
        storePath_(PathFromArgument(store)),
        outputRoot_(line.outputDir),
        format_(line.format),
        jobs_(line.jobs),
        sync_(line.sync),
        recover_(line.recover),
        files_(files),
        console_(console),
        errors_(errors),
        options_(options) {}

  int Run();
  // What the run wrote (all zero when it got no further than the store).
  FileCounts Counts() const { return tally_.Counts(); }

 private:
  void ProcessItem(std::int32_t item);
  // The lines on standard error about what the table of contents does not
  // reach: the end of a store cut short, and mail records in its gaps that
  // a run without --recover leaves.
  void ReportUnreached();
  void ShowProgress();
  // Passes on the console text that is settled, without waiting for the
  // files on their way.
  void FlushConsole();
  // An interrupt, or a thread writing the message files failed.
  bool StopRequested() const {
    return (options_.interrupt != nullptr && options_.interrupt->load() != 0) || (pool_ && pool_->Failed());
  }
  // Ends an interrupted run, or one whose writing thread failed: what is
  // complete keeps its name, the rest goes.
  int Interrupted();
  // Brings what the run wrote onto the disk (unless --no-sync); a flush
  // that takes long says so on a terminal. False when the system could not.
  bool MakeDurable();
  // The line on standard error that says what the run did, after the one
  // of the empty files written over.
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
  // How many threads write the messages (driver/message_pool.h), 0 for
  // none, and, for each, a reader of the store of its own.
  int Workers() const;
  std::vector<std::unique_ptr<StoreReader>> WorkerReaders(int workers);
  // Makes where the messages go: their files, their names, the threads
  // that write them and what takes each decoded mail.
  void PrepareMessages(int workers);

  std::string pfcPath_;              // as given, for the console
  std::filesystem::path storePath_;  // the same, to be opened
  std::string outputRoot_;           // empty: beside the store
  OutputFormat format_;
  int jobs_;  // -j; 0: as many as the processors allow
  bool sync_;  // bring the files onto the disk before the summary
  bool durable_ = true;  // the system brought them there (or was not asked)
  bool recover_;  // --recover: the mail records outside the table are converted too
  FileSystem& files_;
  OrderedConsole console_;
  // The message files on their way, reported on the console in order.
  PendingFiles pendingFiles_{console_};
  ByteSink& errors_;
  const RunOptions& options_;

  std::unique_ptr<StoreReader> store_;
  NullSink workerConsole_;  // the workers' readers say nothing
  std::unique_ptr<OutputFile> tagLog_;
  std::string mailboxName_;
  std::filesystem::path outputDir_;
  std::filesystem::path logPath_;
  // The mailbox name is the store's file name, not a name the store holds.
  bool mailboxFromFileName_ = false;
  RunCounts counts_;
  std::uint32_t damagedRecords_ = 0;
  bool tagLogTakenBack_ = false;  // the tag log wrote over an empty file
  std::uint32_t unreadRecords_ = 0;  // a read of the store failed in them
  std::unique_ptr<MailRecord> current_;
  FileTally tally_;
  std::unique_ptr<MessageFiles> messageFiles_;
  std::unique_ptr<MailNamer> namer_;
  std::unique_ptr<MessagePool> pool_;
  std::unique_ptr<MailOutput> output_;
  std::chrono::steady_clock::time_point lastFlush_ = std::chrono::steady_clock::now();
};

int ConversionRun::Run() {
  console_.Write(kStart);
  FileResult<std::unique_ptr<ByteSource>> storeFile = files_.OpenForReading(storePath_);
  if (!storeFile.Ok()) {
    Print(console_, kCantOpenStore, pfcPath_.c_str());
    ReportError(pfcPath_, storeFile.Reason());
    return kExitFailed;
  }
  store_ = std::make_unique<StoreReader>(std::move(storeFile).Value(), console_);
  if (!store_->Open(recover_)) {
    ReportError(pfcPath_, store_->FailureReason());
    // The mail records may all be there still.
    if (store_->TableLost()) Print(errors_, kTryRecover, pfcPath_.c_str());
    return kExitFailed;
  }

  current_ = std::make_unique<MailRecord>();
  if (sync_) files_.KeepDurable();
  if (recover_) store_->FindMailboxName();
  mailboxName_ = SafeMailboxName(store_->MailboxName());
  if (mailboxName_.empty()) {
    mailboxName_ = std::string(BaseName(pfcPath_));
    mailboxFromFileName_ = true;
  }
  PlaceOutput();
  Print(console_, kReadingMailbox, mailboxName_.c_str());

  // With threads of its own, or with one thread for all, the run writes
  // its files itself.
  const int workers = Workers();
  if (workers > 0 || jobs_ == 1) files_.WriteOnCallingThreads();
  FileResult<std::unique_ptr<OutputFile>> tagLog = files_.OpenForWriting(logPath_);
  if (!tagLog.Ok()) {
    Print(console_, kCantOpenTagLog, PathText(logPath_).c_str());
    ReportOutputError(logPath_, tagLog.Reason());
    return kExitFailed;
  }
  tagLog_ = std::move(tagLog).Value();
  PrepareMessages(workers);

  for (std::int32_t item = store_->FirstItem(); item < store_->EndItem(); ++item) {
    if (StopRequested()) return Interrupted();
    ProcessItem(item);
  }
  if (recover_) {
    std::int32_t found = 0;
    while (store_->FindRecord(found)) {
      if (StopRequested()) return Interrupted();
      ProcessItem(found);
    }
  }

  current_.reset();
  if (!output_->WriteKeptMails([this] { return StopRequested(); }) || StopRequested()) return Interrupted();

  bool complete = output_->WaitForFiles();
  // Messages handed over may have been cancelled while the run waited.
  if (pool_->Cancelled()) return Interrupted();
  if (const FileStatus closed = tagLog_->Close(); !closed.Ok()) {
    Print(console_, kCantWriteTagLog, PathText(logPath_).c_str());
    ReportError(logPath_, closed.Reason());
    complete = false;
  } else if (tagLog_->Placed() == OutputFile::Placement::kOtherName) {
    Print(errors_, kHoldsAnotherTagLog, PathText(logPath_).c_str(), PathText(tagLog_->PlacedPath()).c_str());
  } else if (tagLog_->Placed() == OutputFile::Placement::kTakenBack) {
    tagLogTakenBack_ = true;
  }
  if (!MakeDurable()) complete = false;
  counts_.bytesRead = store_->BytesRead();
  PrintStatistics(store_->Toc(), store_->StoreSize(), counts_, console_);
  if (recover_) {
    Print(console_, kRecoveredRecords, store_->FoundRecords(), static_cast<long long>(store_->FoundBytes()));
  }
  console_.Flush();
  ReportUnreached();
  PrintSummary();
  if (!complete || unreadRecords_ > 0) return kExitFailed;
  const bool damaged = damagedRecords_ > 0 || store_->TocCutShort() || store_->TableLost();
  return damaged ? kExitDamagedStore : kExitCompleted;
}


int ConversionRun::Interrupted() {
  tagLog_->Discard();
  output_->DropUnfinished();
  console_.Flush();
  const std::uint32_t written = tally_.Counts().written;
  if (const std::optional<std::string> failure = pool_->Failure()) {
    Print(errors_, kWritingThreadFailed, failure->c_str(), Count(written), Noun(written, "file").c_str(),
          PathText(outputDir_).c_str());
    return kExitFailed;
  }
  Print(errors_, kInterrupted, Count(written), Noun(written, "file").c_str(), PathText(outputDir_).c_str());
  return 128 + options_.interrupt->load();
}

bool ConversionRun::MakeDurable() {
  if (!sync_) return true;
  console_.Flush();
  std::future<FileStatus> flushed;
  try {
    flushed = std::async(std::launch::async, [this] { return files_.MakeDurable(); });
  } catch (const std::system_error&) {
    // No thread to wait beside: the run waits without a word.
  }
  FileStatus made;
  if (!flushed.valid()) {
    made = files_.MakeDurable();
  } else {
    if (flushed.wait_for(kLongFlush) != std::future_status::ready && errors_.IsTerminal()) {
      errors_.Write(kWritingToDisk);
      errors_.Flush();
    }
    made = flushed.get();
  }
  durable_ = made.Ok();
  if (!durable_) ReportError(outputDir_, made.Reason());
  return durable_;
}

// The parts of a summary that say where the files went, those that apply.
std::string FileParts(const FileCounts& files) {
  std::string parts;
  if (files.otherName > 0) parts += Format(kSummaryOtherName, Count(files.otherName));
  if (files.alreadyThere > 0) {
    parts += Format(kSummaryAlreadyThere, Count(files.alreadyThere), Noun(files.alreadyThere, "mail").c_str());
  }
  if (files.notWritten > 0) {
    parts += Format(kSummaryNotWritten, Count(files.notWritten), Noun(files.notWritten, "mail").c_str());
  }
  return parts;
}

void ConversionRun::PrintSummary() {
  const FileCounts& files = tally_.Counts();
  const std::uint32_t takenBack = files.takenBack + (tagLogTakenBack_ ? 1 : 0);
  if (takenBack > 0) Print(errors_, kEmptyFilesWrittenOver, Count(takenBack), Noun(takenBack, "file").c_str());
  if (files.underOtherNames > 0) {
    Print(errors_, kAlreadyUnderOtherNames, Count(files.underOtherNames),
          files.underOtherNames == 1 ? "mail was" : "mails were", PathText(outputDir_).c_str());
  }
  std::string line =
      Format(kSummaryWritten, Count(files.written), Noun(files.written, "mail").c_str(), PathText(outputDir_).c_str());
  line += FileParts(files);
  if (damagedRecords_ > 0) {
    line += Format(kSummaryDamaged, Count(damagedRecords_), Noun(damagedRecords_, "record").c_str());
  }
  if (unreadRecords_ > 0) {
    line += Format(kSummaryNotRead, Count(unreadRecords_), Noun(unreadRecords_, "record").c_str());
  }
  if (store_->TocCutShort()) line += kSummaryTocCutShort;
  if (!durable_) line += kSummaryNotDurable;
  if (store_->TableLost()) line += Format(kSummaryTableLost, static_cast<int>(store_->FailureReason().size()),
                                          store_->FailureReason().data());
  if (files.recovered > 0) line += Format(kSummaryRecovered, Count(files.recovered));
  line += '\n';
  errors_.Write(line);
}

void ConversionRun::ReportUnreached() {
  if (store_->TableLost()) return;
  const std::int64_t reach = store_->TableReach();
  if (reach > static_cast<std::int64_t>(store_->StoreSize())) {
    Print(errors_, kStoreCutShort, pfcPath_.c_str(), static_cast<unsigned long long>(store_->StoreSize()),
          static_cast<long long>(reach));
  }
  if (recover_) return;
  const std::uint32_t outside = store_->CountRecordsInGaps();
  if (outside > 0) Print(errors_, kRecordsOutsideToc, Count(outside), outside == 1 ? "record lies" : "records lie");
}

void ConversionRun::RemoveLeftovers(const std::filesystem::path& directory) {
  const std::filesystem::path where = directory.empty() ? std::filesystem::path(".") : directory;
  PrintLeftovers(errors_, PathText(where), files_.RemoveLeftovers(directory));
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
    if (const FileStatus made = files_.CreateDirectories(root); !made.Ok()) ReportError(root, made.Reason());
    outputDir_ = root / directoryName;
    std::filesystem::path logName = storePath_.filename();
    logName += PathFromStoreText(".txt");
    logPath_ = root / logName;
  }
  if (const FileStatus made = files_.CreateDirectory(outputDir_); made.Ok()) {
    RemoveLeftovers(outputDir_);
  } else {
    ReportOutputError(outputDir_, made.Reason());
  }
  RemoveLeftovers(logPath_.parent_path());
}

int ConversionRun::Workers() const {
  // A file system that serves one thread only keeps everything on this one.
  if (jobs_ == 1 || !files_.SharedByThreads()) return 0;
  if (jobs_ > 1) return jobs_;
  // All the processors but the converting thread's, 2 to 8.
  const unsigned processors = UsableProcessors();
  return static_cast<int>(std::clamp(processors > 1 ? processors - 1 : 0u, 2u, 8u));
}

std::vector<std::unique_ptr<StoreReader>> ConversionRun::WorkerReaders(int workers) {
  std::vector<std::unique_ptr<StoreReader>> readers;
  for (int i = 0; i < workers; ++i) {
    FileResult<std::unique_ptr<ByteSource>> file = files_.OpenForReading(storePath_);
    if (!file.Ok()) break;
    auto reader = std::make_unique<StoreReader>(std::move(file).Value(), workerConsole_,
                                                PictureBuffers::kKeptBytes / static_cast<std::size_t>(workers));
    if (!reader->Open(recover_)) break;
    readers.push_back(std::move(reader));
  }
  return readers;
}

void ConversionRun::PrepareMessages(int workers) {
  // The workers' readers open the store before the output is looked at.
  std::vector<std::unique_ptr<StoreReader>> readers = WorkerReaders(workers);
  messageFiles_ = std::make_unique<MessageFiles>(files_, format_, outputDir_);
  namer_ = std::make_unique<MailNamer>(files_, *messageFiles_, format_, outputDir_, options_.contentIdDomain);
  pool_ = std::make_unique<MessagePool>(*messageFiles_, *store_, std::string(options_.contentIdDomain), workers,
                                        std::move(readers), options_.interrupt);
  output_ = std::make_unique<MailOutput>(*store_, *messageFiles_, *pool_, pendingFiles_, *namer_, tally_,
                                         MailOutput::Reports{console_, errors_, pfcPath_});
}

void ConversionRun::ProcessItem(std::int32_t item) {
  const StoreReader::RecordRead read =
      store_->ReadRecord(item, *current_, *tagLog_, StoreReader::ForwardingText::kLeave);
  if (read.damaged) ++damagedRecords_;
  if (read.readFailure) {
    // What was decoded before the failure is no mail to write; the walk
    // goes on with the next record, as a disk often fails in one place.
    PrintReadFailure(errors_, pfcPath_, item, *read.readFailure);
    ++unreadRecords_;
    if (read.kind == StoreReader::RecordKind::kMail) tagLog_->Write("\r\n");
    return;
  }
  // The statistics are those of the table; what the scan found is counted
  // apart.
  const bool found = store_->IsFoundItem(item);
  switch (read.kind) {
    case StoreReader::RecordKind::kNone:
      return;
    case StoreReader::RecordKind::kNonMail:
      if (!found) ++counts_.nonMailCount;
      return;
    case StoreReader::RecordKind::kMail:
      break;
  }
  tagLog_->Write("\r\n");
  console_.Write(kProgressMark);
  ShowProgress();
  current_ = output_->WriteOrKeep(std::move(current_), item);
  if (!found) ++counts_.mailCount;
}

void ConversionRun::ShowProgress() {
  // A terminal is flushed after every mark, so that a person watching sees
  // it as soon as it is settled; a file or a pipe gets the marks in
  // batches, flushed at least every 100 ms. The messages handed over are
  // let on at least as often.
  const auto now = std::chrono::steady_clock::now();
  const bool due = now - lastFlush_ >= std::chrono::milliseconds(100);
  if (due) {
    pool_->WakeOpener();
    lastFlush_ = now;
  }
  if (due || console_.IsTerminal()) FlushConsole();
}

void ConversionRun::FlushConsole() {
  pendingFiles_.TakeSettled();
  console_.Flush();
}

// What the stores of one command line came to, for the line after them.
struct StoreTotals {
  std::uint64_t stores = 0;
  std::uint64_t failed = 0;   // exit status 1
  std::uint64_t damaged = 0;  // exit status 3
  FileCounts files;

  void Add(const FileCounts& counts, int status) {
    ++stores;
    if (status == kExitFailed) ++failed;
    if (status == kExitDamagedStore) ++damaged;
    files.written += counts.written;
    files.otherName += counts.otherName;
    files.alreadyThere += counts.alreadyThere;
    files.notWritten += counts.notWritten;
  }
};

void PrintTotals(const StoreTotals& totals, ByteSink& errors) {
  const FileCounts& files = totals.files;
  std::string line =
      Format(kTotals, Count(totals.stores), Count(files.written), Noun(files.written, "mail").c_str());
  line += FileParts(files);
  if (totals.failed > 0) line += Format(kTotalsFailed, Count(totals.failed), Noun(totals.failed, "store").c_str());
  if (totals.damaged > 0) {
    line += Format(kSummaryDamaged, Count(totals.damaged), Noun(totals.damaged, "store").c_str());
  }
  line += '\n';
  errors.Write(line);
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
      errors.Write(kNoStoreGiven);
      errors.Write(kTryHelp);
      console.Write(kUsage);
      return kExitUsage;
    case CommandLine::Action::kBadOption:
      if (line.badJobs) {
        Print(errors, kOptionNeedsJobs, line.badOption.c_str());
      } else if (!line.badFormat.empty()) {
        Print(errors, kUnknownFormat, line.badFormat.c_str());
      } else if (line.valueNotTaken) {
        Print(errors, kOptionTakesNoValue, line.badOption.c_str());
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
  NullSink quiet;
  ByteSink& shown = line.quiet ? quiet : console;
  // Each store is converted as if it were the only one; the worst status
  // is the run's: a failure before a damaged store before success.
  auto rank = [](int status) { return status == kExitFailed ? 2 : status == kExitDamagedStore ? 1 : 0; };
  int status = kExitCompleted;
  StoreTotals totals;
  for (const std::string& store : line.stores) {
    ConversionRun run(line, store, files, shown, errors, options);
    const int storeStatus = run.Run();
    // An interrupt ends the whole run (one that came between two stores
    // is seen by the next before its first record).
    if (storeStatus > kExitDamagedStore) return storeStatus;
    totals.Add(run.Counts(), storeStatus);
    if (rank(storeStatus) > rank(status)) status = storeStatus;
  }
  if (line.stores.size() > 1) PrintTotals(totals, errors);
  return status;
}

}  // namespace filcabex
