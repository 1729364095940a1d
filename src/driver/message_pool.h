// The threads that write the messages of a run.
//
// The converting thread walks the store and hands over one job per message
// file (driver/message_job.h). Where the files may be opened by several
// threads at once (MessageFiles::OpensOnThreads: eml and Maildir on the
// disk), what a file needs first (a Maildir folder's directories) is made
// in Submit, in the order of the run, and the worker that writes a file
// opens it: opening unnamed files side by side is faster than on one
// thread, and no opening thread is started. Otherwise (the parts of an mbox file, which keep the order they
// were opened in, and file systems that open on one thread) one opening
// thread opens the files in the order they were handed over. A pool of
// workers writes each message into its file and closes the file; for a mail kept for the second pass the
// worker also reads the mails of the message again, each worker through a
// reader of the store of its own. Jobs end in any order; the caller
// takes their outcomes in its own order (driver/pending_files.h). The
// files of one series of names are closed, and take their names, in the
// order of the run (driver/series_turns.h): a file written before its turn
// is left to the thread that closes the file before it, and the worker goes
// on.
//
// Work in flight is bounded: Submit waits while the jobs handed over and
// not yet ended weigh more than kBytesInFlight together (a job heavier
// than that still goes alone) or number kJobsInFlight, which also bounds
// the files open at once.
//
// When the run is interrupted, the jobs not yet opened are cancelled
// (MessageJob::cancelled); those opened are written.
//
// An exception in a thread of the pool (a worker, the opening thread, or
// the caller's thread doing a job inline) does not leave it: the pool takes
// it as a failure of the run (Failure, the first one's text). From then on
// the jobs not yet opened are cancelled, as on an interrupt, and every file
// that was opened and is not yet closed is discarded, so that it takes no
// name: the job is cancelled too. The run stops, reports the failure and
// ends with status 1 (driver/conversion_run.cc).
//
// Locks: mutex_ guards the queues, the bounds and the wake-ups; the series'
// turns have a lock of their own (SeriesTurns). What each field is guarded
// by is marked on it and checked by clang (common/thread_annotations.h).
//
// With no workers, or where no thread can be started, every job is done
// inside Submit, on the caller's thread, by the same code: the file is
// then closed in the background where its file system has a thread for
// that, and the caller learns the end of the closing from the file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/byte_io.h"
#include "common/file_system.h"
#include "common/thread_annotations.h"
#include "decode/mail_record.h"
#include "decode/store_reader.h"
#include "driver/message_files.h"
#include "driver/message_job.h"
#include "driver/series_turns.h"

namespace filcabex {

// What the jobs handed over and not yet ended may weigh together.
inline constexpr std::size_t kBytesInFlight = 32 * 1024 * 1024;
// How many of them there may be.
inline constexpr std::size_t kJobsInFlight = 128;
// What every job weighs beyond its mails.
inline constexpr std::size_t kMessageJobWeight = 4096;
// How many jobs wait before the opening thread is woken for them, unless
// somebody waits for them (WakeOpener).
inline constexpr std::size_t kOpenerBatch = 8;

class MessagePool {
 public:
  // `workers` threads write the messages (0: none, everything inline);
  // `readers` holds one reader of the store for each of them, opened,
  // or none: then the caller reads every mail itself and hands it over
  // decoded. `store` is the caller's reader, for the inline work. Every
  // file is opened through `messageFiles`.
  // `interrupt` (may be null) set means the run is interrupted.
  MessagePool(MessageFiles& messageFiles, StoreReader& store, std::string contentIdDomain, int workers,
              std::vector<std::unique_ptr<StoreReader>> readers, const std::atomic<int>* interrupt = nullptr);
  // Waits for every job handed over.
  ~MessagePool();
  MessagePool(const MessagePool&) = delete;
  MessagePool& operator=(const MessagePool&) = delete;

  // Hands `job` over, after waiting for room where too much is in flight.
  void Submit(std::shared_ptr<MessageJob> job) EXCLUDES(mutex_);
  // Wakes the opening thread for the jobs handed over that wait for it:
  // before the caller waits for a job, and now and then.
  void WakeOpener() EXCLUDES(mutex_);
  // Whether a job was cancelled by an interrupt or after a failure.
  bool Cancelled() const { return cancelled_.load(); }
  // Whether a thread of the pool failed (see above), and what failed.
  bool Failed() const { return failed_.load(); }
  std::optional<std::string> Failure() EXCLUDES(mutex_);
  // A record for the next mail: one the workers are done with (its memory
  // kept), or a new one.
  std::unique_ptr<MailRecord> RecycledRecord() EXCLUDES(mutex_);

 private:
  // Opens the job's file (`prepared`: through OpenPrepared, on any
  // thread); the console and standard error lines of a file that cannot
  // be opened go into the job.
  void Open(MessageJob& job, bool prepared = false);
  // Takes what the opening gave into the job, with the lines written into
  // `errors` so far.
  void Opened(MessageJob& job, MessageFiles::Destination to, StringSink& errors);
  // Whether the jobs not yet opened are to be cancelled.
  bool Stopping() const { return failed_.load() || (interrupt_ != nullptr && interrupt_->load() != 0); }
  // The job's file will not be opened: the run was interrupted, or failed.
  void Cancel(MessageJob& job);
  // Opens (unless `opened`) and writes the job's file, and closes it in its
  // turn; an exception on the way is the failure of the run.
  void Do(std::shared_ptr<MessageJob> job, StoreReader& reader, bool prepared) EXCLUDES(mutex_);
  // Writes the message into the job's file.
  void Write(MessageJob& job, StoreReader& reader) EXCLUDES(mutex_);
  // The exception `what` ended the work on `job`: the run fails, and the
  // job's file is discarded.
  void Fail(MessageJob& job, const char* what) EXCLUDES(mutex_);
  // Does `work` for `job`: an exception out of it is such a failure.
  template <typename Work>
  void Guarded(MessageJob& job, const Work& work);
  void GiveBack(std::unique_ptr<MailRecord> record) EXCLUDES(mutex_);
  // The job is through: its room is freed and whoever waits for it told.
  void End(const std::shared_ptr<MessageJob>& job) EXCLUDES(mutex_);
  // Closes the job's file (none: it could not be opened, or the job was
  // cancelled) and ends the job once every earlier file of its series
  // is closed, and then the later ones that are ready; a file whose turn
  // has not come is left for the thread that closes the one before it.
  void CloseInTurn(std::shared_ptr<MessageJob> job) EXCLUDES(mutex_);
  bool Room(std::size_t weight) const REQUIRES(mutex_);
  // Stops and joins the threads, once every job handed over is done.
  void StopThreads() EXCLUDES(mutex_);
  void OpenFiles() EXCLUDES(mutex_);
  void WriteMessages(std::size_t worker) EXCLUDES(mutex_);

  // Set before the threads start, read only after.
  MessageFiles& messageFiles_;
  StoreReader& store_;
  const std::string contentIdDomain_;
  // Each worker uses its own reader only.
  std::vector<std::unique_ptr<StoreReader>> readers_;
  const std::atomic<int>* interrupt_;
  // The workers open the files (MessageFiles::OpensOnThreads); no opening
  // thread is started then.
  bool openOnWorkers_ = false;

  std::atomic<bool> cancelled_{false};
  std::atomic<bool> failed_{false};

  Mutex mutex_;
  // Each is waited on with mutex_ held.
  std::condition_variable openerWakes_;
  std::condition_variable workersWake_;
  std::condition_variable roomFreed_;
  std::deque<std::shared_ptr<MessageJob>> toOpen_ GUARDED_BY(mutex_);
  std::deque<std::shared_ptr<MessageJob>> toWrite_ GUARDED_BY(mutex_);
  std::size_t weightInFlight_ GUARDED_BY(mutex_) = 0;
  std::size_t jobsInFlight_ GUARDED_BY(mutex_) = 0;
  std::size_t submitterWaitsFor_ GUARDED_BY(mutex_) = 0;  // the weight Submit waits to hand over; 0: none
  // No job comes to the workers any more: the opening thread is through,
  // or, without one, the pool stops.
  bool noMoreJobs_ GUARDED_BY(mutex_) = false;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::string failure_ GUARDED_BY(mutex_);  // the first failure's text, once failed_ is set

  // Who is woken when. Waking a thread costs more than opening or writing
  // a small file; plain waits that wake one for every job handed over made
  // a run on all cores 20 % slower, and an mbox run 50-60 % (bench/README.md,
  // the pool's locks marked). So the opening thread is woken
  // for kOpenerBatch jobs at a time (or at once when somebody waits for
  // them: WakeOpener), and a worker only when the jobs waiting outnumber
  // the workers awake.
  struct WakeUps {
    // Whether the opening thread waits and at least `waiting` jobs (one at
    // least) wait for it; if so it counts as woken.
    bool OpenerToWake(std::size_t waiting, std::size_t queued);
    // Whether a worker that waits is to be woken; if so it counts as woken.
    bool WorkerToWake();

    bool openerWaiting = false;
    std::size_t workersRunning = 0;  // workers not waiting for work
    std::size_t workersIdle = 0;     // waiting, and not woken
    std::size_t workersWoken = 0;    // woken, not yet running
  };
  WakeUps wakeUps_ GUARDED_BY(mutex_);

  struct SpareRecord {
    std::unique_ptr<MailRecord> record;
    std::size_t bytes;  // the memory it holds
  };
  std::vector<SpareRecord> spareRecords_ GUARDED_BY(mutex_);
  std::size_t spareBytes_ GUARDED_BY(mutex_) = 0;

  SeriesTurns turns_;  // locks itself
  // Started by the constructor, joined by StopThreads: touched by the
  // caller's thread only. No opening thread where the workers open.
  std::thread opener_;
  std::vector<std::thread> workers_;
};

}  // namespace filcabex
