/*
 * Sends each decoded mail one of two ways: a mail without forwarding ids goes to the pool at once,
 * while one with them leaves a small entry until the second pass writes it with its chain. Both
 * ways first look for the mail in the output, and otherwise meet in HandOver, which takes the
 * name, submits the job and queues FileClosed to report and count the outcome. The plan and
 * `kept_` are filled side by side, so that one number finds a mail in both. WriteOrKeep comes
 * first, then WriteKeptMails, then WaitForFiles, or DropUnfinished for a run that stops early.
 */
#include "driver/mail_output.h"

#include <algorithm>

#include "common/console_messages.h"
#include "common/paths.h"
#include "driver/error_report.h"

namespace filcabex {

MailOutput::MailOutput(StoreReader& store, MessageFiles& files, MessagePool& pool, PendingFiles& pending,
                       MailNamer& namer, FileTally& tally, Reports reports)
    : store_(store),
      files_(files),
      pool_(pool),
      pending_(pending),
      namer_(namer),
      tally_(tally),
      reports_(std::move(reports)) {
  pending_.SetBeforeWaiting([this] { pool_.WakeOpener(); });
}

// The callback holds this object, while `pending_` is only referred to and may outlive it.
MailOutput::~MailOutput() { pending_.SetBeforeWaiting(nullptr); }

std::size_t MailOutput::RecordWeight(std::int32_t item) const {
  // A negative size counts as 0: cast as it is, -1 would become the largest weight there is.
  return static_cast<std::size_t>(std::max<std::int32_t>(store_.RecordSize(item), 0));
}

std::unique_ptr<MailRecord> MailOutput::WriteOrKeep(std::unique_ptr<MailRecord> record, std::int32_t item) {
  const MailRecord& mail = *record;
  const bool recovered = store_.IsFoundItem(item);
  if (mail.TakesPartInForwarding()) {
    plan_.Keep({item, mail.mailId, mail.forwardedId});
    // A mail without content gets an entry too, with an empty stem, or the numbers of the later
    // mails would no longer match the plan's.
    kept_.push_back({mail.HasContent(), RecordWeight(item), mail.HasContent() ? NameStem(mail, recovered) : std::string(),
                     MailFolder(mail, recovered), mail.date, recovered});
    return record;
  }
  if (!mail.HasContent()) return record;
  // Stem, folder and date are taken before the record moves into the job, which other threads may
  // then be using.
  std::string stem = NameStem(mail, recovered);
  std::string folder = MailFolder(mail, recovered);
  const std::int64_t date = mail.date;
  if (namer_.AnyKnownIn(folder) && AlreadyThere(folder, stem, date, MessageHash(mail, std::nullopt))) return record;
  auto job = std::make_shared<MessageJob>();
  job->weight = RecordWeight(item);
  job->recovered = recovered;
  job->mails.push_back({std::move(record), store_.RecordOffset(item), item, 0});
  HandOver(std::move(job), stem, std::move(folder), date);
  return pool_.RecycledRecord();
}

bool MailOutput::WriteKeptMails(const std::function<bool()>& stop) {
  if (kept_.empty()) return true;
  const int lost = plan_.LinkByIds();
  if (lost > 0) Print(reports_.console, kForwardedMailsNotFound, lost);
  bool whole = true;
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    if (!kept_[i].hasContent) continue;
    if (stop && stop()) {
      whole = false;
      break;
    }
    // The message holds the chain of kept mails; each is read again from
    // the store where it is written, and counts one writing more from now,
    // written or found already there.
    const ForwardPlan::Chain chain = plan_.TakeChain(static_cast<int>(i));
    const KeptMail& mail = kept_[i];
    if (namer_.AnyKnownIn(mail.folder) && AlreadyThere(mail.folder, mail.stem, mail.date, ChainHash(chain))) {
      continue;
    }
    auto job = std::make_shared<MessageJob>();
    for (const ForwardPlan::Level& level : chain) {
      job->mails.push_back({nullptr, store_.RecordOffset(level.item), level.item, level.earlierWritings});
      // The job weighs as much as its whole chain: records of 3000 and 2000 bytes make 5000.
      job->weight += kept_[static_cast<std::size_t>(level.kept)].weight;
    }
    job->recovered = mail.recovered;
    HandOver(std::move(job), mail.stem, mail.folder, mail.date);
  }
  // This happens after a stop too: the mails not reached are forgotten, and another call finds
  // nothing kept and returns true.
  plan_.Clear();
  kept_.clear();
  return whole;
}

MessageIdHash MailOutput::ChainHash(const ForwardPlan::Chain& chain) {
  std::vector<ChainedContent> contents;
  contents.reserve(chain.size());
  for (const ForwardPlan::Level& level : chain) {
    KeptMail& mail = kept_[static_cast<std::size_t>(level.kept)];
    // A mail may stand in several chains but is read for its hash once. `readAgain_` is
    // overwritten by the next reading, so both values are copied out here.
    if (!mail.content) {
      store_.ReadRecordAgain(level.item, readAgain_);
      mail.content = ContentHash(readAgain_);
      mail.readForwardedId = readAgain_.forwardedId;
    }
    contents.push_back({*mail.content, mail.readForwardedId});
  }
  return contents.empty() ? MessageIdHash{} : ChainHashes(contents).front();
}

bool MailOutput::AlreadyThere(const std::string& folder, const std::string& stem, std::int64_t date,
                              const MessageIdHash& hash) {
  const KnownMails::Found found = namer_.TakeKnown(folder, stem, date, hash);
  if (found == KnownMails::Found::kNo) return false;
  tally_.AlreadyThere(found == KnownMails::Found::kUnderAnotherName);
  return true;
}

void MailOutput::HandOver(std::shared_ptr<MessageJob> job, const std::string& stem, std::string folder,
                          std::int64_t date) {
  // The name is taken here, before the job is submitted, so numbers in a series follow the order
  // of handing over, not the order in which threads finish.
  job->name = namer_.TakeName(stem);
  job->series = MailNamer::SeriesKey(stem);
  job->folder = std::move(folder);
  job->date = date;
  pool_.Submit(job);
  pending_.Add(std::move(job), [this](MessageJob& done, const FileStatus& closed) { FileClosed(done, closed); });
}

void MailOutput::FileClosed(MessageJob& job, const FileStatus& closed) {
  ByteSink& errors = reports_.errors;
  errors.Write(job.errors);
  // A failed read is reported but does not settle the outcome: the file is still counted below by
  // how it closed and where it was placed.
  if (job.readFailure) PrintReadFailure(errors, reports_.storeName, job.unreadItem, *job.readFailure);
  const std::string& name = job.consoleName;
  if (!job.file) {
    tally_.NotWritten();
    return;
  }
  const OutputFile& file = *job.file;
  if (!closed.Ok()) {
    PrintError(errors, name, closed.Reason());
    tally_.NotWritten();
    return;
  }
  const OutputFile::Placement placed = file.Placed();
  if (placed == OutputFile::Placement::kSame) {
    tally_.AlreadyThere(false);
    return;
  }
  if (placed == OutputFile::Placement::kOtherName) {
    Print(errors, kHoldsAnotherMail, name.c_str(), PathText(file.PlacedPath()).c_str());
  }
  if (job.part) {
    tally_.WrittenIntoMailbox(name, placed, job.recovered);
  } else {
    tally_.Written(placed, job.recovered);
  }
}

bool MailOutput::WaitForFiles() {
  bool complete = pending_.WaitForAll();
  // An interrupt that cancelled messages still on their way: the run stops,
  // and its mbox files are dropped (DropUnfinished), not closed.
  if (pool_.Cancelled()) return complete;
  // The mbox files close only after the wait above, since the messages' parts are appended to them
  // until then.
  for (const MessageFiles::MailboxFile& box : files_.CloseMailboxFiles()) {
    tally_.MailboxClosed(box.name, box.complete, box.placed);
    if (!box.complete) {
      reports_.console.Write(Format(kCantWriteMessageFile, box.name.c_str()));
      PrintError(reports_.errors, box.name, box.reason);
      complete = false;
    } else if (box.placed == OutputFile::Placement::kOtherName) {
      Print(reports_.errors, kHoldsAnotherMail, box.name.c_str(), box.placedAt.c_str());
    }
  }
  return complete;
}

void MailOutput::DropUnfinished() {
  // What is still on its way to the mbox files is not written: they go.
  files_.AbandonMailboxFiles();
  // Parts still on their way refer to the mbox files, so these may be destroyed only after the
  // wait.
  pending_.WaitForAll();
  files_.DropMailboxFiles();
  tally_.MailboxesDropped();
}

}  // namespace filcabex
