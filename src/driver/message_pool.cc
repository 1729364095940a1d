#include "driver/message_pool.h"

#include <algorithm>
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
  try {
    opener_ = std::thread([this] { OpenFiles(); });
  } catch (const std::system_error&) {
    return;  // no thread: everything inline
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
  if (!opener_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  openerWakes_.notify_all();
  opener_.join();
  for (std::thread& worker : workers_) worker.join();
}

bool MessagePool::OpenerToWake(std::size_t waiting) {
  if (!openerWaiting_ || toOpen_.empty() || toOpen_.size() < waiting) return false;
  openerWaiting_ = false;
  return true;
}

void MessagePool::Submit(std::shared_ptr<MessageJob> job) {
  job->weight += kMessageJobWeight;
  if (workers_.empty()) {
    Open(*job);
    // Closed in the background where the file system has a thread for
    // it: its closings come in the order of the run.
    if (job->file) Write(*job, store_);
    if (job->file) job->file->CloseInBackground();
    job->Finish();
    return;
  }
  if (openOnWorkers_ && !Interrupted()) {
    // Made in the order of the run, as on one thread; a file that cannot
    // have what it needs is not opened, and says so now.
    StringSink errors;
    const bool prepared = messageFiles_.PrepareOpen(job->folder, job->date, job->name, errors).Ok();
    job->errors = errors.Take();
    if (!prepared) Open(*job);
  }
  bool wakeOpener = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!Room(job->weight)) {
      // What is in flight must get on for the room to come.
      if (OpenerToWake(1)) openerWakes_.notify_one();
      submitterWaitsFor_ = job->weight;
      roomFreed_.wait(lock, [&] { return Room(job->weight); });
      submitterWaitsFor_ = 0;
    }
    weightInFlight_ += job->weight;
    ++jobsInFlight_;
    // A series comes back after all its files took their names: it goes
    // on from there.
    const auto [entry, added] = series_.try_emplace(job->series);
    if (added) entry->second.passed = job->name.index - 1;
    entry->second.given = std::max(entry->second.given, job->name.index);
    if (openOnWorkers_) {
      toWrite_.push_back(std::move(job));
      if (workersRunning_ + workersWoken_ == 0) WakeWorker();
      return;
    }
    toOpen_.push_back(std::move(job));
    // The opening thread is woken for a few jobs at a time: waking it
    // costs more than opening a file.
    wakeOpener = OpenerToWake(kOpenerBatch);
  }
  if (wakeOpener) openerWakes_.notify_one();
}

void MessagePool::Flush() {
  bool wakeOpener = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wakeOpener = OpenerToWake(1);
  }
  if (wakeOpener) openerWakes_.notify_one();
}

std::unique_ptr<MailRecord> MessagePool::TakeRecord() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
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
  std::lock_guard<std::mutex> lock(mutex_);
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

void MessagePool::Open(MessageJob& job, bool prepared) {
  job.opened = true;
  StringSink errors;
  MessageFiles::Destination to = prepared ? messageFiles_.OpenPrepared(job.folder, job.date, job.name)
                                          : messageFiles_.Open(job.folder, job.date, job.name, errors);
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
      mail.record = TakeRecord();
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

void MessagePool::CloseInTurn(std::shared_ptr<MessageJob> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Series& series = series_.at(job->series);
    if (series.passed + 1 != job->name.index) {
      // An earlier file of the series is not through: whoever closes it
      // closes this one too.
      series.ready.emplace(job->name.index, std::move(job));
      return;
    }
  }
  while (job) {
    // A part takes no name: it went on its way into its file when its
    // writing ended (Write).
    if (job->file && !job->part) (void)job->file->Close();  // asked again when it is settled
    std::shared_ptr<MessageJob> next;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto found = series_.find(job->series);
      Series& series = found->second;
      series.passed = job->name.index;
      const auto ready = series.ready.find(series.passed + 1);
      if (ready != series.ready.end()) {
        next = std::move(ready->second);
        series.ready.erase(ready);
      } else if (series.passed == series.given) {
        series_.erase(found);
      }
    }
    Finish(job);
    job = std::move(next);
  }
}

void MessagePool::Finish(const std::shared_ptr<MessageJob>& job) {
  bool wakeSubmitter = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    weightInFlight_ -= job->weight;
    --jobsInFlight_;
    // Room for the one waiting, with some to spare, so that it is not
    // woken for every job.
    wakeSubmitter = submitterWaitsFor_ != 0 && jobsInFlight_ <= kJobsInFlight * 3 / 4 && Room(submitterWaitsFor_);
  }
  if (wakeSubmitter) roomFreed_.notify_one();
  job->Finish();
}

void MessagePool::OpenFiles() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (toOpen_.empty()) {
      if (stopping_) break;
      openerWaiting_ = true;
      openerWakes_.wait(lock, [&] { return stopping_ || !openerWaiting_; });
      openerWaiting_ = false;
      continue;
    }
    std::shared_ptr<MessageJob> job = std::move(toOpen_.front());
    toOpen_.pop_front();
    lock.unlock();
    if (Interrupted()) {
      Cancel(*job);
    } else {
      Open(*job);
    }
    // Nothing to write: its turn in the series is all there is to pass.
    if (!job->file) {
      CloseInTurn(std::move(job));
      lock.lock();
      continue;
    }
    lock.lock();
    toWrite_.push_back(std::move(job));
    // One worker at least is awake; those awake wake the others as the
    // work grows (WriteMessages), so that this thread only opens.
    if (workersRunning_ + workersWoken_ == 0) WakeWorker();
  }
  openerDone_ = true;
  workersWake_.notify_all();
}

void MessagePool::WakeWorker() {
  if (workersIdle_ == 0) return;
  --workersIdle_;
  ++workersWoken_;
  workersWake_.notify_one();
}

void MessagePool::WriteMessages(std::size_t worker) {
  StoreReader& reader = *readers_[worker];
  std::unique_lock<std::mutex> lock(mutex_);
  ++workersRunning_;
  for (;;) {
    if (toWrite_.empty()) {
      if (openerDone_) break;
      --workersRunning_;
      ++workersIdle_;
      workersWake_.wait(lock);
      // Woken or not, one worker less waits: a wake-up that was sent is
      // taken by whichever worker wakes first.
      if (workersWoken_ > 0) {
        --workersWoken_;
      } else {
        --workersIdle_;
      }
      ++workersRunning_;
      continue;
    }
    std::shared_ptr<MessageJob> job = std::move(toWrite_.front());
    toWrite_.pop_front();
    // A worker that waits is woken when the jobs waiting outnumber the
    // workers awake, those woken and not yet running included.
    if (toWrite_.size() > workersRunning_ - 1 + workersWoken_) WakeWorker();
    lock.unlock();
    if (!job->opened) {
      if (Interrupted()) {
        Cancel(*job);
      } else {
        Open(*job, true);
      }
    }
    // Nothing to write: its turn in the series is all there is to pass.
    if (!job->file) {
      CloseInTurn(std::move(job));
      lock.lock();
      continue;
    }
    Write(*job, reader);
    // A file cut short is removed by its closing, and never takes its name.
    CloseInTurn(std::move(job));
    lock.lock();
  }
  --workersRunning_;
}

}  // namespace filcabex
