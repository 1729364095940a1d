// Writing behind the caller's back: a thread of its own carries out file
// writes and closes in the order they were handed over, while the caller
// goes on with its work.
//
// Jobs run one after the other, in the order of Post, and are numbered in
// that order from 1, so that the caller can ask whether a job has run or
// wait for it. The jobs on their way are bounded by their weight: the bytes
// a job writes, kJobWeight for every job, and kClosingWeight more for a
// closing. Post waits while more than the limit is on its way, so memory
// does not grow with the output, nor the number of files that wait for
// their closing. Where no thread can be started, or none is wanted, every
// job runs at once inside Post, on the caller's thread; several callers
// may then post at the same time.
//
// The destructor waits until every job has run. Buffers handed out by
// TakeBuffer and given back by the jobs are reused, so that steady writing
// allocates nothing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace filcabex {

// What the jobs on their way may weigh together before Post waits.
inline constexpr std::size_t kWriteBehindLimit = 8 * 1024 * 1024;
// What every job weighs beyond its bytes, so that a long row of small jobs
// is bounded too.
inline constexpr std::size_t kJobWeight = 4096;
// What a closing weighs beyond its bytes. A file stays open until its
// closing has run, so at most 64 files wait for it at once, far fewer than
// a process may have open.
inline constexpr std::size_t kClosingWeight = kWriteBehindLimit / 64;

class WriteBehind {
 public:
  // `ownThread` false: every job runs inside Post.
  explicit WriteBehind(std::size_t weightLimit = kWriteBehindLimit, bool ownThread = true);
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Queues `job` and returns its number. `weight` is what it counts for
  // against the limit until it has run beyond kJobWeight: the bytes it
  // writes, and kClosingWeight more for a closing.
  std::uint64_t Post(std::function<void()> job, std::size_t weight);
  // Whether job `number` has run. Once it has, what it did is seen by the
  // caller.
  bool HasRun(std::uint64_t number);
  // Waits until job `number` has run.
  void WaitUntilRun(std::uint64_t number);
  // An empty string, with the memory of a buffer given back earlier where
  // there is one.
  std::string TakeBuffer();
  // Keeps `buffer`'s memory for a later TakeBuffer; callable from jobs.
  void GiveBack(std::string buffer);

 private:
  struct Job {
    std::function<void()> run;
    std::size_t weight;
  };
  void Work();

  const std::size_t weightLimit_;
  std::mutex mutex_;
  std::condition_variable jobsChanged_;
  std::deque<Job> jobs_;
  std::size_t pendingWeight_ = 0;
  std::uint64_t posted_ = 0;  // jobs handed over
  std::uint64_t ran_ = 0;     // jobs run: they run in order
  bool stopping_ = false;
  std::vector<std::string> spare_;
  std::thread worker_;  // not joinable when jobs run inline
};

}  // namespace filcabex
