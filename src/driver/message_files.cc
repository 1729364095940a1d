#include "driver/message_files.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <utility>
#include <vector>

#include "common/console_messages.h"
#include "common/paths.h"
#include "common/thread_annotations.h"
#include "driver/error_report.h"
#include "mime/mailbox_formats.h"

namespace filcabex {
namespace {

#if defined(_WIN32)
constexpr bool kWindowsNames = true;
#else
constexpr bool kWindowsNames = false;
#endif

// The send time a file takes; none before 1970 or without one.
std::int64_t FileTime(std::int64_t date) { return date > 0 ? date : 0; }

// The bytes of a part written out of turn, in blocks of kBlockSize: a long
// message grows by blocks instead of being copied into ever larger memory,
// and the blocks of appended parts are used again.
constexpr std::size_t kBlockSize = 64 * 1024;
struct HeldBytes {
  std::vector<std::string> blocks;
  std::size_t size = 0;
};

}  // namespace

// The parts of one mbox file, appended in the order they were started. A
// part is written where it stands as long as its turn has come and no other
// part is being written; otherwise it gathers its bytes and the thread that
// ends the part before it appends them, and those of the parts after it
// that are ready. So several threads may write the parts of one file at
// once and the file holds them in the order of the run, each part still a
// part of the file below (cut back out when not written whole).
class MailboxTurns {
 public:
  explicit MailboxTurns(OutputFile& file) : file_(file) {}
  MailboxTurns(const MailboxTurns&) = delete;
  MailboxTurns& operator=(const MailboxTurns&) = delete;

  // What became of one part; `filePart` is the part of the file below once
  // its turn has come and it was started and ended there.
  struct Outcome {
    bool appended = false;  // guarded by mutex_
    std::unique_ptr<OutputFile> filePart;
  };

  // The turn of the next part started: on the thread that opens, in the
  // order of the run.
  std::uint64_t Take() {
    MutexLock lock(mutex_);
    return given_++;
  }
  // The part of the file below for part `turn` to write into at once, when
  // its turn has come and nobody writes; null otherwise.
  std::unique_ptr<OutputFile> StartNow(std::uint64_t turn) {
    {
      MutexLock lock(mutex_);
      if (writing_ || next_ != turn) return nullptr;
      writing_ = true;
    }
    return file_.StartPart();
  }
  // Ends part `turn`: `started` from StartNow, or else `bytes` to append in
  // its turn (now, or by the thread ending the part before it).
  void End(std::uint64_t turn, std::unique_ptr<OutputFile> started, HeldBytes bytes,
           const std::shared_ptr<Outcome>& outcome) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    if (!started) {
      if (writing_ || next_ != turn) {
        waiting_.emplace(turn, Waiting{std::move(bytes), outcome});
        return;
      }
      writing_ = true;
      lock.Unlock();
      started = Append(bytes);
      lock.Lock();
      Keep(bytes);
    } else {
      lock.Unlock();
      started->CloseInBackground();
      lock.Lock();
      Keep(bytes);
    }
    outcome->filePart = std::move(started);
    outcome->appended = true;
    // The parts after it that are ready follow it.
    for (auto ready = waiting_.find(++next_); ready != waiting_.end(); ready = waiting_.find(++next_)) {
      Waiting part = std::move(ready->second);
      waiting_.erase(ready);
      lock.Unlock();
      std::unique_ptr<OutputFile> appended = Append(part.bytes);
      lock.Lock();
      Keep(part.bytes);
      part.outcome->filePart = std::move(appended);
      part.outcome->appended = true;
    }
    writing_ = false;
    appendedChanged_.notify_all();
  }
  // Waits until the part of `outcome` is appended.
  void WaitUntilAppended(const Outcome& outcome) {
    MutexLock lock(mutex_);
    while (!outcome.appended) lock.Wait(appendedChanged_);
  }
  bool Appended(const Outcome& outcome) {
    MutexLock lock(mutex_);
    return outcome.appended;
  }
  // An empty block for part `turn`, out of turn: one of a part appended
  // before where there is one, so that steady writing allocates no new
  // memory. The blocks of the parts out of turn hold at most kMostHeld
  // together (one at least): the part waits for room, or for its turn.
  // Then it gets no block but the part of the file below to write into
  // (as StartNow), and the result is false. The part whose turn it is
  // never waits, so every part waited for gets on.
  bool TakeBlock(std::uint64_t turn, std::string& block, std::unique_ptr<OutputFile>& started) {
    {
      MutexLock lock(mutex_);
      while (!(!writing_ && next_ == turn) && held_ != 0 && held_ + kBlockSize > kMostHeld) {
        lock.Wait(appendedChanged_);
      }
      if (!writing_ && next_ == turn) {
        writing_ = true;
        lock.Unlock();
        started = file_.StartPart();
        return false;
      }
      held_ += kBlockSize;
      if (!spare_.empty()) {
        block = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    block.reserve(kBlockSize);
    return true;
  }

 private:
  struct Waiting {
    HeldBytes bytes;
    std::shared_ptr<Outcome> outcome;
  };
  // Keeps the blocks of appended bytes for TakeBlock.
  void Keep(HeldBytes& bytes) REQUIRES(mutex_) {
    held_ -= bytes.blocks.size() * kBlockSize;
    for (std::string& block : bytes.blocks) {
      if (spare_.size() >= kSpareBlocks) break;
      block.clear();
      spare_.push_back(std::move(block));
    }
  }
  // Writes a part whole, by the thread whose turn it is.
  std::unique_ptr<OutputFile> Append(const HeldBytes& bytes) {
    std::unique_ptr<OutputFile> part = file_.StartPart();
    for (const std::string& block : bytes.blocks) part->Write(block);
    part->CloseInBackground();
    return part;
  }

  // What the parts waiting for their turn may hold together.
  static constexpr std::size_t kMostHeld = 4 * 1024 * 1024;
  // The blocks kept for reuse: as many as those parts hold.
  static constexpr std::size_t kSpareBlocks = kMostHeld / kBlockSize;

  OutputFile& file_;  // written by the thread that set writing_ only
  Mutex mutex_;
  std::condition_variable appendedChanged_;  // waited on with mutex_ held
  std::uint64_t given_ GUARDED_BY(mutex_) = 0;  // the turns handed out
  std::uint64_t next_ GUARDED_BY(mutex_) = 0;   // the turn of the part to be appended next
  bool writing_ GUARDED_BY(mutex_) = false;     // a thread writes into file_
  std::size_t held_ GUARDED_BY(mutex_) = 0;     // the memory of the blocks handed out
  std::map<std::uint64_t, Waiting> waiting_ GUARDED_BY(mutex_);  // ended parts whose turn has not come
  std::vector<std::string> spare_ GUARDED_BY(mutex_);
};

namespace {

// A part of an mbox file that takes its turn (MailboxTurns). Its bytes go
// straight into the file while it may write there, else into memory until
// its end.
class MailboxPart final : public OutputFile {
 public:
  MailboxPart(std::shared_ptr<MailboxTurns> turns, std::filesystem::path path)
      : turns_(std::move(turns)), turn_(turns_->Take()), path_(std::move(path)) {}
  ~MailboxPart() override { CloseInBackground(); }
  void Write(std::string_view bytes) override {
    if (ended_) return;
    if (!started_ && held_.size >= nextTry_) {
      // Its turn may have come meanwhile: a long message goes on in the file.
      started_ = turns_->StartNow(turn_);
      nextTry_ = held_.size + kTryEvery;
      if (started_) WriteHeld();
    }
    if (started_) {
      started_->Write(bytes);
      return;
    }
    held_.size += bytes.size();
    while (!bytes.empty()) {
      if (held_.blocks.empty() || held_.blocks.back().size() == kBlockSize) {
        std::string block;
        if (!turns_->TakeBlock(turn_, block, started_)) {
          // Its turn came while it waited for room.
          held_.size -= bytes.size();
          WriteHeld();
          started_->Write(bytes);
          return;
        }
        held_.blocks.push_back(std::move(block));
      }
      std::string& block = held_.blocks.back();
      const std::size_t n = std::min(kBlockSize - block.size(), bytes.size());
      block.append(bytes.data(), n);
      bytes.remove_prefix(n);
    }
  }
  using ByteSink::Write;
  void CloseInBackground() override {
    if (ended_) return;
    ended_ = true;
    turns_->End(turn_, std::move(started_), std::move(held_), outcome_);
  }
  FileStatus Close() override {
    CloseInBackground();
    turns_->WaitUntilAppended(*outcome_);
    FileStatus closed = outcome_->filePart->Close();
    if (closed.Ok() && discarded_) return FileStatus::Failed({});
    return closed;
  }
  bool ClosingEnded() override {
    return ended_ && turns_->Appended(*outcome_) && outcome_->filePart->ClosingEnded();
  }
  // Asked after Close only.
  Placement Placed() const override { return discarded_ ? Placement::kNone : outcome_->filePart->Placed(); }
  std::filesystem::path PlacedPath() const override { return path_; }
  // Passes its turn with nothing in the file.
  void Discard() override {
    if (ended_) return;
    discarded_ = true;
    for (std::string& block : held_.blocks) block.clear();
    held_.size = 0;
    if (started_) started_->Discard();
    CloseInBackground();
  }
  void SetTime(std::int64_t) override {}
  std::unique_ptr<OutputFile> StartPart() override { return nullptr; }

 private:
  // Hands what the part holds to the part of the file below, once it may
  // write there; the blocks go back at its end.
  void WriteHeld() {
    for (std::string& block : held_.blocks) {
      started_->Write(block);
      block.clear();
    }
    held_.size = 0;
  }
  // How much a part gathers in memory before it asks again whether it may
  // write into the file.
  static constexpr std::size_t kTryEvery = 256 * 1024;

  std::shared_ptr<MailboxTurns> turns_;
  const std::uint64_t turn_;
  std::filesystem::path path_;
  std::unique_ptr<OutputFile> started_;
  HeldBytes held_;
  std::size_t nextTry_ = 0;
  bool ended_ = false;
  bool discarded_ = false;
  std::shared_ptr<MailboxTurns::Outcome> outcome_ = std::make_shared<MailboxTurns::Outcome>();
};

}  // namespace

MessageFiles::MessageFiles(FileSystem& files, OutputFormat format, std::filesystem::path outputDir)
    : files_(files), format_(format), outputDir_(std::move(outputDir)) {}

OutputName MessageFiles::NameOf(const std::string& folder, std::int64_t date, const OutputName& emlName) const {
  switch (format_) {
    case OutputFormat::kEml:
      break;
    case OutputFormat::kMaildir: {
      const std::filesystem::path directory = outputDir_ / PathFromStoreText(folder);
      // The series of the .eml name, its suffix before the flags, as in
      // "1046784243.In_030304_142403_2.filcabex:2,S".
      OutputName name{directory / "cur", PathFromStoreText(MaildirStem(FileTime(date), PathText(emlName.stem))),
                      PathFromStoreText(MaildirInfo(kWindowsNames)), emlName.index};
      name.temporaryDirectory = directory / "tmp";
      return name;
    }
    case OutputFormat::kMbox:
      return OutputName{outputDir_, PathFromStoreText(folder), PathFromStoreText(".mbox")};
  }
  return emlName;
}

MessageFiles::Destination MessageFiles::Open(const std::string& folder, std::int64_t date, const OutputName& emlName,
                                             ByteSink& errors) {
  if (format_ != OutputFormat::kMbox) {
    const FileStatus ready = PrepareOpen(folder, date, emlName, errors);
    return ready.Ok() ? OpenPrepared(folder, date, emlName) : NotReady(folder, date, emlName, ready);
  }
  Destination to;
  const OutputName name = NameOf(folder, date, emlName);
  to.name = PathText(name.Path());
  Mailbox& box = mailboxes_[folder];
  if (!box.file) {
    FileResult<std::unique_ptr<OutputFile>> made = files_.CreateOutputFile(name);
    if (!made.Ok()) {
      to.reason = made.Reason();
      return to;
    }
    box.file = std::move(made).Value();
    box.name = to.name;
    box.turns = std::make_shared<MailboxTurns>(*box.file);
  }
  if (FileTime(date) > box.newest) box.newest = FileTime(date);
  to.file = std::make_unique<MailboxPart>(box.turns, name.Path());
  to.part = true;
  return to;
}

bool MessageFiles::OpensOnThreads() const { return format_ != OutputFormat::kMbox && files_.OpensOnThreads(); }

FileStatus MessageFiles::PrepareOpen(const std::string& folder, std::int64_t date, const OutputName& emlName,
                                     ByteSink& errors) {
  if (format_ != OutputFormat::kMaildir) return {};
  return MaildirReady(NameOf(folder, date, emlName).directory.parent_path(), errors);
}

MessageFiles::Destination MessageFiles::NotReady(const std::string& folder, std::int64_t date,
                                                 const OutputName& emlName, const FileStatus& status) const {
  Destination to;
  to.name = PathText(NameOf(folder, date, emlName).Path());
  to.reason = status.Reason();
  return to;
}

MessageFiles::Destination MessageFiles::OpenPrepared(const std::string& folder, std::int64_t date,
                                                     const OutputName& emlName) {
  Destination to;
  const OutputName name = NameOf(folder, date, emlName);
  to.name = PathText(name.Path());
  FileResult<std::unique_ptr<OutputFile>> made = files_.CreateOutputFile(name);
  if (!made.Ok()) {
    to.reason = made.Reason();
    return to;
  }
  to.file = std::move(made).Value();
  if (FileTime(date) > 0) to.file->SetTime(FileTime(date));
  return to;
}

void MessageFiles::Write(const MailRecord& record, OutputFile& file,
                         const std::function<void(ByteSink&)>& write) const {
  switch (format_) {
    case OutputFormat::kEml:
      write(file);
      return;
    case OutputFormat::kMaildir: {
      LfLineEndsSink lines(file);
      write(lines);
      lines.WriteHeldCr();
      return;
    }
    case OutputFormat::kMbox: {
      MboxMessageSink lines(file);
      lines.StartMessage(MboxFromLine(record), kMboxStatusLine);
      write(lines);
      lines.EndMessage();
      return;
    }
  }
}

FileStatus MessageFiles::MaildirReady(const std::filesystem::path& folder, ByteSink& errors) {
  const std::string key = PathText(folder);
  if (maildirsReady_.count(key) != 0) return {};
  for (const std::filesystem::path& directory : {folder, folder / "cur", folder / "new", folder / "tmp"}) {
    FileStatus made = files_.CreateDirectory(directory);
    if (!made.Ok()) {
      // Said once; every message of the folder then cannot be opened.
      if (maildirsFailed_.insert(key).second) PrintError(errors, PathText(directory), made.Reason());
      return made;
    }
  }
  maildirsReady_.insert(key);
  maildirsFailed_.erase(key);
  PrintLeftovers(errors, PathText(folder / "tmp"), files_.RemoveLeftovers(folder / "tmp"));
  return {};
}

std::vector<MessageFiles::MailboxFile> MessageFiles::CloseMailboxFiles() {
  std::vector<MailboxFile> closed;
  for (auto& [folder, box] : mailboxes_) {
    if (!box.file) continue;
    MailboxFile outcome;
    outcome.name = box.name;
    if (box.newest > 0) box.file->SetTime(box.newest);
    const FileStatus ended = box.file->Close();
    outcome.complete = ended.Ok();
    outcome.reason = ended.Reason();
    outcome.placed = box.file->Placed();
    outcome.placedAt = PathText(box.file->PlacedPath());
    box.file.reset();
    closed.push_back(std::move(outcome));
  }
  return closed;
}

void MessageFiles::AbandonMailboxFiles() {
  for (auto& [folder, box] : mailboxes_) {
    if (box.file) box.file->Abandon();
  }
}

// Used in place of FinishMailboxFiles when the mailboxes are not to be kept; boxes already
// finished hold no file and are left alone.
void MessageFiles::DropMailboxFiles() {
  for (auto& [folder, box] : mailboxes_) {
    if (box.file) box.file->Discard();
    box.file.reset();
  }
}

}  // namespace filcabex
