#include "common/write_behind.h"

#include <system_error>
#include <utility>

namespace filcabex {
namespace {

// Buffers kept for reuse; more than the limit lets wait in the queue.
constexpr std::size_t kSpareBuffers = 256;

}  // namespace

WriteBehind::WriteBehind(std::size_t weightLimit, bool ownThread) : weightLimit_(weightLimit) {
  if (!ownThread) return;
  try {
    worker_ = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
    // No thread: every job runs inside Post.
  }
}

WriteBehind::~WriteBehind() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  jobsChanged_.notify_all();
  worker_.join();
}

std::uint64_t WriteBehind::Post(std::function<void()> job, std::size_t weight) {
  if (!worker_.joinable()) {
    job();
    std::lock_guard<std::mutex> lock(mutex_);
    ran_ = ++posted_;
    return posted_;
  }
  weight += kJobWeight;
  std::uint64_t number = 0;
  bool wasIdle = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // A job bigger than the limit still goes when the queue is empty.
    jobsChanged_.wait(lock, [&] { return pendingWeight_ == 0 || pendingWeight_ + weight <= weightLimit_; });
    // The thread waits for work only when there is none queued or running.
    wasIdle = pendingWeight_ == 0;
    jobs_.push_back({std::move(job), weight});
    pendingWeight_ += weight;
    number = ++posted_;
  }
  if (wasIdle) jobsChanged_.notify_all();
  return number;
}

bool WriteBehind::HasRun(std::uint64_t number) {
  std::lock_guard<std::mutex> lock(mutex_);
  return ran_ >= number;
}

void WriteBehind::WaitUntilRun(std::uint64_t number) {
  std::unique_lock<std::mutex> lock(mutex_);
  jobsChanged_.wait(lock, [&] { return ran_ >= number; });
}

std::string WriteBehind::TakeBuffer() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (spare_.empty()) return std::string();
  std::string buffer = std::move(spare_.back());
  spare_.pop_back();
  return buffer;
}

void WriteBehind::GiveBack(std::string buffer) {
  buffer.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  if (spare_.size() < kSpareBuffers) spare_.push_back(std::move(buffer));
}

void WriteBehind::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    jobsChanged_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and everything has run
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job.run();
    job.run = nullptr;  // what the job held goes before the lock is taken
    lock.lock();
    pendingWeight_ -= job.weight;
    ++ran_;
    jobsChanged_.notify_all();
  }
}

}  // namespace filcabex
