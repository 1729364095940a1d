#include "driver/placement.h"

#include <algorithm>
#include <ctime>

#include "common/console_messages.h"
#include "common/local_time.h"
#include "common/paths.h"
#include "driver/error_report.h"

namespace filcabex {

namespace {

// The local time a file name shows. A send time always lies in 1970..2038,
// which has a local time; should one not, the name takes the time of
// 1970-01-01 00:00:00 UTC.
std::tm NameTime(const MailRecord& record) {
  std::optional<std::tm> local = LocalTime(record.date);
  if (!local) local = LocalTime(0);
  return local.value_or(std::tm{});
}

// The name a mail's file gets before any "_2" and ".eml": its folder and
// its local send time to the second. Two mails share a name series exactly
// when they share this text.
std::string NameStem(const MailRecord& record) {
  std::string name = record.folder.Present() ? record.folder.text : std::string("Root");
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
  return NameSeries(NameStem(record), outputDir, taken);
}

std::filesystem::path MakeMailFileName(const MailRecord& record, const std::filesystem::path& outputDir,
                                       std::uint32_t taken) {
  return MailFileName(record, outputDir, taken).Path();
}

OutputPlacement::OutputPlacement(FileSystem& files, ByteSink& console, PendingFiles& pending, ByteSink& errors,
                                 StoreReader& store, std::filesystem::path outputDir,
                                 std::string_view contentIdDomain, OutputFormat format)
    : files_(files),
      messageFiles_(files, errors, format, outputDir),
      format_(format),
      console_(console),
      pending_(pending),
      errors_(errors),
      store_(store),
      outputDir_(std::move(outputDir)),
      contentIdDomain_(contentIdDomain) {}

void OutputPlacement::FinishRecord(MailRecord& current, std::int32_t item) {
  if (current.mailId != 0 || current.forwardedId != 0) {
    kept_.push_back({item, current.mailId, current.forwardedId, current.HasContent()});
    return;
  }
  if (current.HasContent()) WriteMailFile(current, {});
}

bool OutputPlacement::FinishRun(const std::function<bool()>& stop) {
  if (kept_.empty()) return true;
  ResolveForwardedMails();
  return WriteKeptMails(stop);
}

void OutputPlacement::ResolveForwardedMails() {
  // The first kept mail of each id, found without walking the list.
  std::unordered_map<std::int32_t, int> byId;
  for (std::size_t i = 0; i < kept_.size(); ++i) {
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
    std::unique_ptr<MailRecord> mail = LoadKeptMail(static_cast<int>(i));
    WriteMailFile(*mail, ForwardChain(static_cast<int>(i)));
    ReleaseRecord(std::move(mail));
  }
  kept_.clear();
  return true;
}

std::unique_ptr<MailRecord> OutputPlacement::LoadKeptMail(int kept) {
  const KeptMail& entry = kept_[static_cast<std::size_t>(kept)];
  std::unique_ptr<MailRecord> mail;
  if (spareRecords_.empty()) {
    mail = std::make_unique<MailRecord>();
  } else {
    mail = std::move(spareRecords_.back());
    spareRecords_.pop_back();
  }
  store_.ReadRecordAgain(entry.item, *mail);
  return mail;
}

void OutputPlacement::ReleaseRecord(std::unique_ptr<MailRecord> record) {
  // Two are enough: a kept mail and the one it forwards. The store reader
  // takes the picture memory of a spare one when it reads the next mail
  // into it.
  if (spareRecords_.size() >= 2) return;
  spareRecords_.push_back(std::move(record));
}

std::vector<int> OutputPlacement::ForwardChain(int kept) const {
  std::vector<int> chain{kept};
  while (chain.size() < static_cast<std::size_t>(kMaxForwardDepth)) {
    const KeptMail& last = kept_[static_cast<std::size_t>(chain.back())];
    if (last.forwardedId == 0 || last.forwarded < 0) break;
    if (std::find(chain.begin(), chain.end(), last.forwarded) != chain.end()) break;
    chain.push_back(last.forwarded);
  }
  return chain;
}

void OutputPlacement::WriteMailFile(const MailRecord& record, const std::vector<int>& chain) {
  const std::string stem = NameStem(record);
  std::uint32_t& taken = taken_[stem];
  MessageFiles::Destination to = messageFiles_.Open(record, NameSeries(stem, outputDir_, taken));
  const std::string name = std::move(to.name);
  std::unique_ptr<OutputFile> file = std::move(to.file);
  if (!file) {
    console_.Write(Format(kCantOpenMessageFile, name.c_str()));
    PrintError(errors_, name, files_.LastError());
    allWritten_ = false;
    ++counts_.notWritten;
    return;
  }
  ++taken;
  // The mails the chain embeds are read again from the store once the file
  // is open; every mail of the chain counts one writing more.
  std::vector<ChainedMail> mails{{&record, 0}};
  std::vector<std::unique_ptr<MailRecord>> embedded;
  for (std::size_t level = 0; level < chain.size(); ++level) {
    KeptMail& mail = kept_[static_cast<std::size_t>(chain[level])];
    if (level > 0) {
      embedded.push_back(LoadKeptMail(chain[level]));
      mails.push_back({embedded.back().get(), 0});
    }
    mails[level].earlierWritings = mail.writings++;
  }
  messageFiles_.Write(record, *file, [&](ByteSink& out) { WriteMessage(mails, out, console_, contentIdDomain_); });
  for (std::unique_ptr<MailRecord>& mail : embedded) ReleaseRecord(std::move(mail));
  // A file cut short is removed by its closing, and never takes its name.
  pending_.Add(std::move(file), Format(kCantWriteMessageFile, name.c_str()),
               [this, name](const OutputFile& closed, bool complete) { FileClosed(closed, name, complete); });
}

void OutputPlacement::FileClosed(const OutputFile& file, const std::string& name, bool complete) {
  if (!complete) {
    PrintError(errors_, name, file.FailureReason());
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
    case OutputFile::Placement::kNew:
    case OutputFile::Placement::kNone:
      break;
  }
  ++counts_.written;
  if (format_ == OutputFormat::kMbox) ++inMailbox_[name];
}

bool OutputPlacement::WaitForAllFiles() {
  bool complete = pending_.WaitForAll();
  for (const MessageFiles::MailboxFile& box : messageFiles_.FinishMailboxFiles()) {
    // The messages in it were counted as written; now the file as a whole
    // decides.
    const std::uint32_t mails = inMailbox_[box.name];
    if (!box.complete) {
      console_.Write(Format(kCantWriteMessageFile, box.name.c_str()));
      PrintError(errors_, box.name, box.reason);
      counts_.written -= mails;
      counts_.notWritten += mails;
      complete = false;
    } else if (box.placed == OutputFile::Placement::kSame) {
      counts_.written -= mails;
      counts_.alreadyThere += mails;
    } else if (box.placed == OutputFile::Placement::kOtherName) {
      counts_.otherName += mails;
      Print(errors_, kHoldsAnotherMail, box.name.c_str(), box.placedAt.c_str());
    }
  }
  inMailbox_.clear();
  return complete && allWritten_;
}

void OutputPlacement::DropUnfinished() {
  pending_.WaitForAll();
  messageFiles_.DropMailboxFiles();
  // The messages of the mbox files were counted as written.
  for (const auto& [name, mails] : inMailbox_) counts_.written -= mails;
  inMailbox_.clear();
}

}  // namespace filcabex
