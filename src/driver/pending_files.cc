/*
 * Settles messages in the order they were added: each queue entry matches one place held in the
 * console, so both advance together and an early finisher waits behind a late one.
 */
#include "driver/pending_files.h"

#include <cstdint>
#include <string>
#include <utility>

namespace filcabex {
namespace {

// Whether the outcome of the message is known without waiting.
bool Known(MessageJob& job) { return job.Ended() && (!job.file || job.file->ClosingEnded()); }

}  // namespace

void PendingFiles::Add(std::shared_ptr<MessageJob> job, Settled onSettled) {
  console_.HoldPlace();
  pending_.push_back({std::move(job), std::move(onSettled)});
  TakeSettled();
  // With 1025 pending, this waits for the oldest one only, bringing the queue back to 1024.
  if (pending_.size() > kMostPendingFiles) Take(true, pending_.size() - kMostPendingFiles);
}

void PendingFiles::TakeSettled() { Take(false); }

bool PendingFiles::WaitForAll() {
  Take(true);
  return allComplete_;
}

void PendingFiles::Take(bool wait, std::size_t most) {
  for (; most > 0 && !pending_.empty(); --most) {
    Pending& oldest = pending_.front();
    MessageJob& job = *oldest.job;
    if (!wait && !Known(job)) return;
    if (!job.Ended() && beforeWaiting_) beforeWaiting_();
    job.WaitForEnd();
    // A cancelled job still uses up its place, or later reports would fill the wrong one;
    // allComplete_ stays unchanged.
    if (job.cancelled) {
      console_.FillOldestPlace({});
      pending_.pop_front();
      continue;
    }
    const FileStatus closed = job.file ? job.file->Close() : FileStatus::Failed({});
    if (!closed.Ok()) allComplete_ = false;
    if (job.file && !closed.Ok()) job.console += job.failureReport;
    console_.FillOldestPlace(job.console);
    if (oldest.onSettled) oldest.onSettled(job, closed);
    // Popped last, because `oldest` and `job` refer into this entry.
    pending_.pop_front();
  }
}

}  // namespace filcabex
