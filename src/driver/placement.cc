#include "driver/placement.h"

#include <algorithm>
#include <ctime>

#include "common/console_messages.h"
#include "common/local_time.h"
#include "common/paths.h"
#include "common/text.h"
#include "driver/error_report.h"

namespace filcabex {

namespace {

// The local time a file name shows. A send time always lies in 1970..2038,
// which has a local time; should one not, the name takes the time of
// 1970-01-01 00:00:00 UTC.
std::tm NameTime(const MailRecord& record) {
  std::optional<std::tm> local = LocalTime(record.date);
  if (!local) local = LocalTime(0);
  // If even second 0 has no local time, the zeroed tm gives "_000100_000000": month 0 prints as
  // 01, day 0 as 00.
  return local.value_or(std::tm{});
}

// The name a mail's file gets before any "_2" and ".eml": its folder and
// its local send time to the second. Two mails share a name series exactly
// when they share this text.
// A mail found outside the table of contents goes into a folder of its own
// beside the mail's own one ("Recovered-In"), in every format.
std::string FolderOf(const MailRecord& record, bool recovered) {
  std::string folder = record.folder.Present() ? record.folder.text : std::string("Root");
  return recovered ? kRecoveredFolderPrefix + folder : folder;
}

std::string NameStem(const MailRecord& record, bool recovered) {
  std::string name = FolderOf(record, recovered);
  const std::tm local = NameTime(record);
  char suffix[20] = "";
  std::strftime(suffix, sizeof suffix, "_%y%m%d_%H%M%S", &local);
  return name + suffix;
}

OutputName NameSeries(std::string_view stem, const std::filesystem::path& outputDir, std::uint32_t taken) {
  return OutputName{outputDir, PathFromStoreText(stem), PathFromStoreText(".eml"), taken + 1};
}

}  // namespace

OutputName MailFileName(const MailRecord& record, const std::filesystem::path& outputDir, std::uint32_t taken) {
  return NameSeries(NameStem(record, false), outputDir, taken);
}

std::filesystem::path MakeMailFileName(const MailRecord& record, const std::filesystem::path& outputDir,
                                       std::uint32_t taken) {
  return MailFileName(record, outputDir, taken).Path();
}

OutputPlacement::OutputPlacement(FileSystem& files, ByteSink& console, PendingFiles& pending, ByteSink& errors,
                                 StoreReader& store, std::string storeName, std::filesystem::path outputDir,
                                 std::string_view contentIdDomain, OutputFormat format, int workers,
                                 std::vector<std::unique_ptr<StoreReader>> readers,
                                 const std::atomic<int>* interrupt)
    : messageFiles_(files, format, outputDir),
      known_(files, format, outputDir),
      format_(format),
      contentIdDomain_(contentIdDomain),
      console_(console),
      pending_(pending),
      errors_(errors),
      store_(store),
      storeName_(std::move(storeName)),
      outputDir_(std::move(outputDir)),
      pool_(messageFiles_, store, std::string(contentIdDomain), workers, std::move(readers), interrupt) {
  pending_.SetBeforeWaiting([this] { pool_.Flush(); });
}

// The callback holds `this`, and pending_ is only borrowed and may live longer, so the callback
// must go before pool_ does.
OutputPlacement::~OutputPlacement() { pending_.SetBeforeWaiting(nullptr); }

std::size_t OutputPlacement::RecordWeight(std::int32_t item) const {
  return static_cast<std::size_t>(std::max<std::int32_t>(store_.RecordSize(item), 0));
}

void OutputPlacement::FinishRecord(std::unique_ptr<MailRecord>& current, std::int32_t item) {
  const MailRecord& mail = *current;
  const bool recovered = store_.IsFoundItem(item);
  if (mail.TakesPartInForwarding()) {
    kept_.push_back({item, mail.mailId, mail.forwardedId, mail.HasContent(), RecordWeight(item),
                     mail.HasContent() ? NameStem(mail, recovered) : std::string(), FolderOf(mail, recovered),
                     mail.date, recovered});
    return;
  }
  if (!mail.HasContent()) return;
  std::string stem = NameStem(mail, recovered);
  std::string folder = FolderOf(mail, recovered);
  const std::int64_t date = mail.date;
  // The record stays for the next mail.
  if (known_.AnyIn(folder) && AlreadyThere(folder, stem, date, MessageHash(mail, std::nullopt))) return;
  auto job = std::make_shared<MessageJob>();
  job->weight = RecordWeight(item);
  job->recovered = recovered;
  job->mails.push_back({std::move(current), store_.RecordOffset(item), item, 0});
  current = pool_.TakeRecord();
  WriteMailFile(std::move(job), stem, std::move(folder), date);
}

bool OutputPlacement::FinishRun(const std::function<bool()>& stop) {
  if (kept_.empty()) return true;
  // Resolving needs the complete list, since a mail may forward one that was finished after it.
  ResolveForwardedMails();
  return WriteKeptMails(stop);
}

void OutputPlacement::ResolveForwardedMails() {
  // The first kept mail of each id, found without walking the list.
  std::unordered_map<std::int32_t, int> byId;
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    // emplace leaves an existing entry alone, so of kept mails with ids 7, 0, 7 a forwarded id of
    // 7 finds index 0. Id 0 means no id and is not entered.
    if (kept_[i].mailId != 0) byId.emplace(kept_[i].mailId, static_cast<int>(i));
  }
  int notFound = 0;
  for (KeptMail& mail : kept_) {
    if (mail.forwardedId == 0) continue;
    const auto found = byId.find(mail.forwardedId);
    mail.forwarded = found == byId.end() ? -1 : found->second;
    if (mail.forwarded < 0) ++notFound;
  }
  if (notFound > 0) Print(console_, kForwardedMailsNotFound, notFound);
}

bool OutputPlacement::WriteKeptMails(const std::function<bool()>& stop) {
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    if (!kept_[i].hasContent) continue;
    if (stop && stop()) {
      kept_.clear();
      return false;
    }
    // The message holds the chain of kept mails; each is read again from
    // the store where it is written, and counts one writing more from now,
    // written or found already there.
    const std::vector<int> chain = ForwardChain(static_cast<int>(i));
    if (known_.AnyIn(kept_[i].folder) &&
        AlreadyThere(kept_[i].folder, kept_[i].stem, kept_[i].date, ChainHash(chain))) {
      for (const int level : chain) ++kept_[static_cast<std::size_t>(level)].writings;
      continue;
    }
    auto job = std::make_shared<MessageJob>();
    for (const int level : chain) {
      KeptMail& mail = kept_[static_cast<std::size_t>(level)];
      job->mails.push_back({nullptr, store_.RecordOffset(mail.item), mail.item, mail.writings++});
      job->weight += mail.weight;
    }
    const KeptMail& mail = kept_[i];
    job->recovered = mail.recovered;
    WriteMailFile(std::move(job), mail.stem, mail.folder, mail.date);
  }
  kept_.clear();
  return true;
}

MessageIdHash OutputPlacement::ChainHash(const std::vector<int>& chain) {
  std::vector<ChainedContent> contents;
  contents.reserve(chain.size());
  for (const int level : chain) {
    KeptMail& mail = kept_[static_cast<std::size_t>(level)];
    if (!mail.content) {
      store_.ReadRecordAgain(mail.item, readAgain_);
      mail.content = ContentHash(readAgain_);
      mail.readForwardedId = readAgain_.forwardedId;
    }
    contents.push_back({*mail.content, mail.readForwardedId});
  }
  return contents.empty() ? MessageIdHash{} : ChainHashes(contents).front();
}

bool OutputPlacement::AlreadyThere(const std::string& folder, const std::string& stem, std::int64_t date,
                                   const MessageIdHash& hash) {
  std::uint32_t& taken = taken_[stem];
  const OutputName series = messageFiles_.NameOf(folder, date, NameSeries(stem, outputDir_, taken));
  const KnownMails::Found found = known_.Take(folder, MessageIdText(hash, contentIdDomain_), series);
  if (found == KnownMails::Found::kNo) return false;
  ++taken;
  ++counts_.alreadyThere;
  if (found == KnownMails::Found::kUnderAnotherName) ++counts_.underOtherNames;
  return true;
}

std::vector<int> OutputPlacement::ForwardChain(int kept) const {
  std::vector<int> chain{kept};
  while (chain.size() < static_cast<std::size_t>(kMaxForwardDepth)) {
    const KeptMail& last = kept_[static_cast<std::size_t>(chain.back())];
    if (last.forwardedId == 0 || last.forwarded < 0) break;
    // With 0 forwarding 1, 1 forwarding 2 and 2 forwarding 0, the chain ends as 0, 1, 2. The
    // starting mail counts towards the depth bound.
    if (std::find(chain.begin(), chain.end(), last.forwarded) != chain.end()) break;
    chain.push_back(last.forwarded);
  }
  return chain;
}

void OutputPlacement::WriteMailFile(std::shared_ptr<MessageJob> job, const std::string& stem, std::string folder,
                                    std::int64_t date) {
  std::uint32_t& taken = taken_[stem];
  job->name = NameSeries(stem, outputDir_, taken++);
  // Names in other cases of their letters are one name to some file
  // systems: their files take names one after the other too.
  job->series = stem;
  for (char& c : job->series) c = static_cast<char>(LowerAscii(static_cast<unsigned char>(c)));
  job->folder = std::move(folder);
  job->date = date;
  pool_.Submit(job);
  pending_.Add(std::move(job), [this](MessageJob& done, const FileStatus& closed) { FileClosed(done, closed); });
}

void OutputPlacement::FileClosed(MessageJob& job, const FileStatus& closed) {
  errors_.Write(job.errors);
  if (job.readFailure) PrintReadFailure(errors_, storeName_, job.unreadItem, *job.readFailure);
  const std::string& name = job.consoleName;
  if (!job.file) {
    ++counts_.notWritten;
    return;
  }
  const OutputFile& file = *job.file;
  if (!closed.Ok()) {
    PrintError(errors_, name, closed.Reason());
    ++counts_.notWritten;
    return;
  }
  switch (file.Placed()) {
    case OutputFile::Placement::kSame:
      ++counts_.alreadyThere;
      return;
    case OutputFile::Placement::kOtherName:
      ++counts_.otherName;
      Print(errors_, kHoldsAnotherMail, name.c_str(), PathText(file.PlacedPath()).c_str());
      break;
    case OutputFile::Placement::kTakenBack:
      ++counts_.takenBack;
      break;
    case OutputFile::Placement::kNew:
    case OutputFile::Placement::kNone:
      break;
  }
  ++counts_.written;
  if (job.recovered) ++counts_.recovered;
  if (format_ == OutputFormat::kMbox) {
    ++inMailbox_[name];
    if (job.recovered) ++recoveredInMailbox_[name];
  }
}

bool OutputPlacement::WaitForAllFiles() {
  bool complete = pending_.WaitForAll();
  // An interrupt that cancelled messages still on their way: the run stops,
  // and its mbox files are dropped (DropUnfinished), not finished.
  if (Cancelled()) return complete;
  for (const MessageFiles::MailboxFile& box : messageFiles_.FinishMailboxFiles()) {
    // The messages in it were counted as written; now the file as a whole
    // decides.
    const std::uint32_t mails = inMailbox_[box.name];
    const std::uint32_t recovered = recoveredInMailbox_[box.name];
    if (!box.complete) {
      console_.Write(Format(kCantWriteMessageFile, box.name.c_str()));
      PrintError(errors_, box.name, box.reason);
      counts_.written -= mails;
      counts_.recovered -= recovered;
      counts_.notWritten += mails;
      complete = false;
    } else if (box.placed == OutputFile::Placement::kSame) {
      counts_.written -= mails;
      counts_.recovered -= recovered;
      counts_.alreadyThere += mails;
    } else if (box.placed == OutputFile::Placement::kOtherName) {
      counts_.otherName += mails;
      Print(errors_, kHoldsAnotherMail, box.name.c_str(), box.placedAt.c_str());
    } else if (box.placed == OutputFile::Placement::kTakenBack) {
      ++counts_.takenBack;
    }
  }
  inMailbox_.clear();
  recoveredInMailbox_.clear();
  return complete;
}

void OutputPlacement::DropUnfinished() {
  // What is still on its way to the mbox files is not written: they go.
  messageFiles_.AbandonMailboxFiles();
  pending_.WaitForAll();
  messageFiles_.DropMailboxFiles();
  // The messages of the mbox files were counted as written.
  for (const auto& [name, mails] : inMailbox_) counts_.written -= mails;
  inMailbox_.clear();
}

}  // namespace filcabex
