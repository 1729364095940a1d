// Writing behind the caller's back: a thread of its own carries out file
// writes and closes in the order they were handed over, while the caller
// goes on with its work.
//
// Jobs run one after the other, in the order of Post, and are numbered in
// that order from 1, so that the caller can ask whether a job has run or
// wait for it. The bytes handed over and not yet written are bounded: Post
// waits while more than `byteLimit` are on their way, so memory does not
// grow with the output. Where no thread can be started, every job runs at
// once inside Post.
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

class WriteBehind {
 public:
  explicit WriteBehind(std::size_t byteLimit = 8 * 1024 * 1024);
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Queues `job`, which writes `bytes` bytes (counted against the limit
  // until it has run), and returns its number.
  std::uint64_t Post(std::function<void()> job, std::size_t bytes);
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

  const std::size_t byteLimit_;
  std::mutex mutex_;
  std::condition_variable jobsChanged_;
  std::deque<Job> jobs_;
  std::size_t pendingBytes_ = 0;
  std::uint64_t posted_ = 0;  // jobs handed over
  std::uint64_t ran_ = 0;     // jobs run: they run in order
  bool stopping_ = false;
  std::vector<std::string> spare_;
  std::thread worker_;  // not joinable when jobs run inline
};

}  // namespace filcabex
