// The threads that write the messages of a run.
//
// The converting thread walks the store and hands over one job per message
// file (driver/message_job.h). Where the files may be opened by several
// threads at once (MessageFiles::OpensOnThreads: eml and Maildir on the
// disk), what a file needs first (a Maildir folder's directories) is made
// in Submit, in the order of the run, and the worker that writes a file
// opens it: opening unnamed files side by side is faster than on one
// thread. Otherwise (the parts of an mbox file, which keep the order they
// were opened in, and file systems that open on one thread) one opening
// thread opens the files in the order they were handed over. A pool of
// workers writes each message into its file and closes the file; for a mail kept for the second pass the
// worker also reads the mails of the message again, each worker through a
// reader of the store of its own. Jobs finish in any order; the caller
// takes their outcomes in its own order (driver/pending_files.h). Only the
// files of one series of names (MessageJob::series) are closed, and take
// their names, in the order of the run, one after the other, so that a name
// taken on disk makes the same files move on to the same next names as with
// one thread: a file written before its turn is left to the thread that
// closes the file before it, and the worker goes on.
//
// Work in flight is bounded: Submit waits while the jobs handed over and
// not yet finished weigh more than kBytesInFlight together (a job heavier
// than that still goes alone) or number kJobsInFlight, which also bounds
// the files open at once. The opening thread is woken for a few jobs at a
// time; a worker is woken only when the jobs waiting outnumber the workers
// awake.
//
// When the run is interrupted, the jobs not yet opened are cancelled
// (MessageJob::cancelled); those opened are written.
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
#include <mutex>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/byte_io.h"
#include "common/file_system.h"
#include "decode/mail_record.h"
#include "decode/store_reader.h"
#include "driver/message_files.h"
#include "driver/message_job.h"

namespace filcabex {

// What the jobs handed over and not yet finished may weigh together.
inline constexpr std::size_t kBytesInFlight = 32 * 1024 * 1024;
// How many of them there may be.
inline constexpr std::size_t kJobsInFlight = 128;
// What every job weighs beyond its mails.
inline constexpr std::size_t kMessageJobWeight = 4096;
// How many jobs wait before the opening thread is woken for them, unless
// somebody waits for them (Flush).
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

  // Whether the workers read the kept mails themselves: otherwise the
  // caller hands every mail over decoded.
  bool WorkersRead() const { return !readers_.empty(); }
  // Hands `job` over, after waiting for room where too much is in flight.
  void Submit(std::shared_ptr<MessageJob> job);
  // Wakes the opening thread for the jobs handed over that wait for it:
  // before the caller waits for a job, and now and then.
  void Flush();
  // Whether a job was cancelled by an interrupt.
  bool Cancelled() const { return cancelled_.load(); }
  // A record for the next mail: one the workers are done with (its memory
  // kept), or a new one.
  std::unique_ptr<MailRecord> TakeRecord();

 private:
  // Opens the job's file (`prepared`: through OpenPrepared, on any
  // thread); the console and standard error lines of a file that cannot
  // be opened go into the job.
  void Open(MessageJob& job, bool prepared = false);
  bool Interrupted() const { return interrupt_ != nullptr && interrupt_->load() != 0; }
  // The job's file will not be opened: the run was interrupted.
  void Cancel(MessageJob& job);
  // Writes the message into the job's file.
  void Write(MessageJob& job, StoreReader& reader);
  void GiveBack(std::unique_ptr<MailRecord> record);
  void Finish(const std::shared_ptr<MessageJob>& job);
  // Closes the job's file (none: it could not be opened, or the job was
  // cancelled) and finishes the job once every earlier file of its series
  // is closed, and then the later ones that are ready; a file whose turn
  // has not come is left for the thread that closes the one before it.
  void CloseInTurn(std::shared_ptr<MessageJob> job);
  bool Room(std::size_t weight) const;
  // Stops and joins the threads, once every job handed over is done.
  void StopThreads();
  // With the lock held: whether the opening thread waits and at least
  // `waiting` jobs (one at least) wait for it; if so it counts as woken.
  bool OpenerToWake(std::size_t waiting);
  void OpenFiles();
  // Wakes a worker that waits, if there is one (with the lock held).
  void WakeWorker();
  void WriteMessages(std::size_t worker);

  MessageFiles& messageFiles_;
  StoreReader& store_;
  const std::string contentIdDomain_;
  std::vector<std::unique_ptr<StoreReader>> readers_;
  const std::atomic<int>* interrupt_;
  std::atomic<bool> cancelled_{false};

  std::mutex mutex_;
  std::condition_variable openerWakes_;
  std::condition_variable workersWake_;
  std::condition_variable roomFreed_;
  std::deque<std::shared_ptr<MessageJob>> toOpen_;
  std::deque<std::shared_ptr<MessageJob>> toWrite_;
  std::size_t weightInFlight_ = 0;
  std::size_t jobsInFlight_ = 0;
  std::size_t workersRunning_ = 0;  // workers not waiting for work
  std::size_t workersIdle_ = 0;     // waiting, and not woken
  std::size_t workersWoken_ = 0;    // woken, not yet running
  bool openerWaiting_ = false;
  std::size_t submitterWaitsFor_ = 0;  // the weight Submit waits to hand over; 0: it does not wait
  bool openerDone_ = false;
  bool stopping_ = false;
  // The workers open the files (MessageFiles::OpensOnThreads); the opening
  // thread then only waits for the end.
  bool openOnWorkers_ = false;
  struct SpareRecord {
    std::unique_ptr<MailRecord> record;
    std::size_t bytes;  // the memory it holds
  };
  std::vector<SpareRecord> spareRecords_;
  std::size_t spareBytes_ = 0;
  // The series with files in flight: the indices handed over, those
  // closed (all up to `passed`), and the jobs waiting for their turn.
  struct Series {
    std::uint32_t given = 0;
    std::uint32_t passed = 0;
    std::map<std::uint32_t, std::shared_ptr<MessageJob>> ready;
  };
  std::unordered_map<std::string, Series> series_;
  std::thread opener_;
  std::vector<std::thread> workers_;
};

}  // namespace filcabex
