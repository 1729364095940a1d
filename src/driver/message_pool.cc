#include "driver/message_pool.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "common/console_messages.h"
#include "driver/error_report.h"
#include "mime/message_writer.h"

namespace filcabex {
namespace {

// Records the workers are done with wait for reuse, as many as may be in
// flight, holding at most this much memory together: the converting thread
// takes them back in bursts, and a record made on one thread and released
// on another costs the allocator more than the memory it keeps.
constexpr std::size_t kSpareRecords = 2 * kJobsInFlight;
constexpr std::size_t kSpareRecordBytes = 4 * 1024 * 1024;

// What is left of a file the pool closed: its outcome. The file itself
// (its buffers, names and handles) is let go on the thread that closed it,
// which made most of it; the converting thread that reads the outcome
// would otherwise spend a sixth of its time freeing memory of other
// threads.
class ClosedFile final : public OutputFile {
 public:
  explicit ClosedFile(OutputFile& file)
      : status_(file.Close()), placed_(file.Placed()), placedAt_(file.PlacedPath()) {}
  void Write(std::string_view) override {}
  using ByteSink::Write;
  FileStatus Close() override { return status_; }
  Placement Placed() const override { return placed_; }
  std::filesystem::path PlacedPath() const override { return placedAt_; }
  void Discard() override {}
  void SetTime(std::int64_t) override {}
  std::unique_ptr<OutputFile> StartPart() override { return nullptr; }

 private:
  FileStatus status_;
  Placement placed_;
  std::filesystem::path placedAt_;
};

}  // namespace

MessagePool::MessagePool(MessageFiles& messageFiles, StoreReader& store, std::string contentIdDomain, int workers,
                         std::vector<std::unique_ptr<StoreReader>> readers, const std::atomic<int>* interrupt)
    : messageFiles_(messageFiles),
      store_(store),
      contentIdDomain_(std::move(contentIdDomain)),
      interrupt_(interrupt) {
  // Every worker reads the store through a reader of its own.
  std::size_t count = workers > 0 ? static_cast<std::size_t>(workers) : 0;
  if (readers.size() < count) count = readers.size();
  readers.resize(count);
  readers_ = std::move(readers);
  if (count == 0) return;
  openOnWorkers_ = messageFiles_.OpensOnThreads();
  if (!openOnWorkers_) {
    try {
      opener_ = std::thread([this] { OpenFiles(); });
    } catch (const std::system_error&) {
      return;  // no thread: everything inline
    }
  }
  workers_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    try {
      workers_.emplace_back([this, i] { WriteMessages(i); });
    } catch (const std::system_error&) {
      break;  // as many as could be started
    }
  }
  if (workers_.empty()) StopThreads();
}

MessagePool::~MessagePool() { StopThreads(); }

void MessagePool::StopThreads() {
  if (!opener_.joinable() && workers_.empty()) return;
  {
    MutexLock lock(mutex_);
    stopping_ = true;
    // Without an opening thread, no job comes once the pool stops.
    if (!opener_.joinable()) noMoreJobs_ = true;
  }
  if (opener_.joinable()) {
    openerWakes_.notify_all();
    opener_.join();
  } else {
    workersWake_.notify_all();
  }
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

bool MessagePool::WakeUps::OpenerToWake(std::size_t waiting, std::size_t queued) {
  if (!openerWaiting || queued == 0 || queued < waiting) return false;
  openerWaiting = false;
  return true;
}

bool MessagePool::WakeUps::WorkerToWake() {
  if (workersIdle == 0) return false;
  --workersIdle;
  ++workersWoken;
  return true;
}

template <typename Work>
void MessagePool::Guarded(MessageJob& job, const Work& work) {
  try {
    work();
  } catch (const std::exception& e) {
    Fail(job, e.what());
  } catch (...) {
    Fail(job, nullptr);
  }
}

void MessagePool::Submit(std::shared_ptr<MessageJob> job) {
  job->weight += kMessageJobWeight;
  if (workers_.empty()) {
    Guarded(*job, [&] {
      Open(*job);
      // Closed in the background where the file system has a thread for
      // it: its closings come in the order of the run.
      if (job->file) Write(*job, store_);
      if (job->file) job->file->CloseInBackground();
    });
    job->End();  // nothing else is in flight
    return;
  }
  if (openOnWorkers_ && !Stopping()) {
    // Made in the order of the run, as on one thread; a file that cannot
    // have what it needs is not opened, and says so now.
    StringSink errors;
    const FileStatus ready = messageFiles_.PrepareOpen(job->folder, job->date, job->name, errors);
    if (ready.Ok()) {
      job->errors = errors.Take();
    } else {
      Opened(*job, messageFiles_.NotReady(job->folder, job->date, job->name, ready), errors);
    }
  }
  turns_.Give(*job);
  bool wakeOpener = false;
  {
    MutexLock lock(mutex_);
    if (!Room(job->weight)) {
      // What is in flight must get on for the room to come.
      if (wakeUps_.OpenerToWake(1, toOpen_.size())) openerWakes_.notify_one();
      submitterWaitsFor_ = job->weight;
      while (!Room(job->weight)) lock.Wait(roomFreed_);
      submitterWaitsFor_ = 0;
    }
    weightInFlight_ += job->weight;
    ++jobsInFlight_;
    if (openOnWorkers_) {
      toWrite_.push_back(std::move(job));
      if (wakeUps_.workersRunning + wakeUps_.workersWoken == 0 && wakeUps_.WorkerToWake()) workersWake_.notify_one();
      return;
    }
    toOpen_.push_back(std::move(job));
    // The opening thread is woken for a few jobs at a time.
    wakeOpener = wakeUps_.OpenerToWake(kOpenerBatch, toOpen_.size());
  }
  if (wakeOpener) openerWakes_.notify_one();
}

void MessagePool::WakeOpener() {
  bool wakeOpener = false;
  {
    MutexLock lock(mutex_);
    wakeOpener = wakeUps_.OpenerToWake(1, toOpen_.size());
  }
  if (wakeOpener) openerWakes_.notify_one();
}

std::optional<std::string> MessagePool::Failure() {
  if (!failed_.load()) return std::nullopt;
  MutexLock lock(mutex_);
  return failure_;
}

std::unique_ptr<MailRecord> MessagePool::RecycledRecord() {
  {
    MutexLock lock(mutex_);
    if (!spareRecords_.empty()) {
      std::unique_ptr<MailRecord> record = std::move(spareRecords_.back().record);
      spareBytes_ -= spareRecords_.back().bytes;
      spareRecords_.pop_back();
      return record;
    }
  }
  return std::make_unique<MailRecord>();
}

void MessagePool::GiveBack(std::unique_ptr<MailRecord> record) {
  if (!record) return;
  // The store reader takes the picture memory of a spare one when it reads
  // the next mail into it; the text memory stays with the record.
  const std::size_t bytes = RecordMemory(*record);
  MutexLock lock(mutex_);
  if (spareRecords_.size() < kSpareRecords && spareBytes_ + bytes <= kSpareRecordBytes) {
    spareBytes_ += bytes;
    spareRecords_.push_back({std::move(record), bytes});
  }
}

bool MessagePool::Room(std::size_t weight) const {
  if (jobsInFlight_ >= kJobsInFlight) return false;
  return weightInFlight_ == 0 || weightInFlight_ + weight <= kBytesInFlight;
}

void MessagePool::Cancel(MessageJob& job) {
  job.cancelled = true;
  cancelled_.store(true);
}

void MessagePool::Fail(MessageJob& job, const char* what) {
  {
    MutexLock lock(mutex_);
    if (!failed_.load()) failure_ = what != nullptr ? what : "an unknown exception";
    failed_.store(true);
  }
  try {
    if (job.file) job.file->Discard();
  } catch (...) {
    // It was failing already: what is left of it goes with the file.
  }
  job.file.reset();
  for (MessageJob::Mail& mail : job.mails) mail.record.reset();
  Cancel(job);
}

void MessagePool::Open(MessageJob& job, bool prepared) {
  StringSink errors;
  Opened(job,
         prepared ? messageFiles_.OpenPrepared(job.folder, job.date, job.name)
                  : messageFiles_.Open(job.folder, job.date, job.name, errors),
         errors);
}

void MessagePool::Opened(MessageJob& job, MessageFiles::Destination to, StringSink& errors) {
  job.opened = true;
  job.consoleName = std::move(to.name);
  job.failureReport = Format(kCantWriteMessageFile, job.consoleName.c_str());
  job.file = std::move(to.file);
  job.part = to.part;
  if (!job.file) {
    job.console = Format(kCantOpenMessageFile, job.consoleName.c_str());
    PrintError(errors, job.consoleName, to.reason);
  }
  job.errors += errors.Take();
}

void MessagePool::Write(MessageJob& job, StoreReader& reader) {
  std::vector<ChainedMail> chain;
  chain.reserve(job.mails.size());
  for (MessageJob::Mail& mail : job.mails) {
    if (!mail.record) {
      mail.record = RecycledRecord();
      job.readFailure = reader.ReadRecordAgainAt(mail.offset, *mail.record);
      if (job.readFailure) {
        // No message is better than one with a mail cut short in it.
        job.unreadItem = mail.item;
        job.file->Discard();
        job.file.reset();
        break;
      }
    }
    chain.push_back({mail.record.get(), mail.earlierWritings});
  }
  if (job.readFailure) {
    for (MessageJob::Mail& mail : job.mails) GiveBack(std::move(mail.record));
    job.mails.clear();
    return;
  }
  StringSink console;
  messageFiles_.Write(*chain.front().record, *job.file,
                      [&](ByteSink& out) { WriteMessage(chain, out, console, contentIdDomain_); });
  job.console += console.Take();
  // The mbox file keeps the order of its parts: a part ended now does not
  // wait for the parts before it.
  if (job.part) job.file->CloseInBackground();
  for (MessageJob::Mail& mail : job.mails) GiveBack(std::move(mail.record));
  job.mails.clear();
}

void MessagePool::Do(std::shared_ptr<MessageJob> job, StoreReader& reader, bool prepared) {
  Guarded(*job, [&] {
    if (!job->opened) {
      if (Stopping()) {
        Cancel(*job);
      } else {
        Open(*job, prepared);
      }
    }
    // A file cut short is removed by its closing, and never takes its name.
    if (job->file) Write(*job, reader);
  });
  // Nothing written: its turn in the series is all there is to pass.
  CloseInTurn(std::move(job));
}

void MessagePool::CloseInTurn(std::shared_ptr<MessageJob> job) {
  if (!turns_.Arrive(job)) return;  // whoever closes the file before it closes this one too
  while (job) {
    Guarded(*job, [&] {
      if (failed_.load() && job->file) {
        // The run failed: a file not yet closed takes no name. (The mbox
        // files, parts and all, are dropped by the run.)
        if (job->part) {
          Cancel(*job);
        } else {
          Fail(*job, nullptr);
        }
      } else if (job->file && !job->part) {
        // A part takes no name: it went on its way into its file when its
        // writing ended (Write).
        job->file = std::make_unique<ClosedFile>(*job->file);  // its outcome is asked for when it is settled
      }
    });
    std::shared_ptr<MessageJob> next = turns_.Pass(*job);
    End(job);
    job = std::move(next);
  }
}

void MessagePool::End(const std::shared_ptr<MessageJob>& job) {
  bool wakeSubmitter = false;
  {
    MutexLock lock(mutex_);
    weightInFlight_ -= job->weight;
    --jobsInFlight_;
    // Room for the one waiting, with some to spare, so that it is not
    // woken for every job.
    wakeSubmitter = submitterWaitsFor_ != 0 && jobsInFlight_ <= kJobsInFlight * 3 / 4 && Room(submitterWaitsFor_);
  }
  if (wakeSubmitter) roomFreed_.notify_one();
  job->End();
}

void MessagePool::OpenFiles() {
  MutexLock lock(mutex_);
  for (;;) {
    if (toOpen_.empty()) {
      if (stopping_) break;
      wakeUps_.openerWaiting = true;
      while (!stopping_ && wakeUps_.openerWaiting) lock.Wait(openerWakes_);
      wakeUps_.openerWaiting = false;
      continue;
    }
    std::shared_ptr<MessageJob> job = std::move(toOpen_.front());
    toOpen_.pop_front();
    lock.Unlock();
    Guarded(*job, [&] {
      if (Stopping()) {
        Cancel(*job);
      } else {
        Open(*job);
      }
    });
    // Nothing to write: its turn in the series is all there is to pass.
    if (!job->file) {
      CloseInTurn(std::move(job));
      lock.Lock();
      continue;
    }
    lock.Lock();
    toWrite_.push_back(std::move(job));
    // One worker at least is awake; those awake wake the others as the
    // work grows (WriteMessages), so that this thread only opens.
    if (wakeUps_.workersRunning + wakeUps_.workersWoken == 0 && wakeUps_.WorkerToWake()) workersWake_.notify_one();
  }
  noMoreJobs_ = true;
  workersWake_.notify_all();
}

void MessagePool::WriteMessages(std::size_t worker) {
  StoreReader& reader = *readers_[worker];
  MutexLock lock(mutex_);
  ++wakeUps_.workersRunning;
  for (;;) {
    if (toWrite_.empty()) {
      if (noMoreJobs_) break;
      --wakeUps_.workersRunning;
      ++wakeUps_.workersIdle;
      lock.Wait(workersWake_);
      // Woken or not, one worker less waits: a wake-up that was sent is
      // taken by whichever worker wakes first.
      if (wakeUps_.workersWoken > 0) {
        --wakeUps_.workersWoken;
      } else {
        --wakeUps_.workersIdle;
      }
      ++wakeUps_.workersRunning;
      continue;
    }
    std::shared_ptr<MessageJob> job = std::move(toWrite_.front());
    toWrite_.pop_front();
    // A worker that waits is woken when the jobs waiting outnumber the
    // workers awake, those woken and not yet running included.
    if (toWrite_.size() > wakeUps_.workersRunning - 1 + wakeUps_.workersWoken && wakeUps_.WorkerToWake()) {
      workersWake_.notify_one();
    }
    lock.Unlock();
    Do(std::move(job), reader, true);
    lock.Lock();
  }
  --wakeUps_.workersRunning;
}

}  // namespace filcabex
