// One message on its way from its decoded mail to its file.
//
// The converting thread fills in what the message needs and hands the job
// over (driver/message_pool.h); the file is opened, the message written
// into it and the file closed, maybe by other threads, and what became of
// it is written into the job. Once the job has ended (End), the thread
// that handed it over may read all of it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "common/output_file.h"
#include "decode/mail_record.h"

// Waiting on the atomic itself is what the system's futex gives on Linux,
// and what libc++ gives everywhere. The GNU library's waiting where it has
// no such call (Windows, before its version 13) can miss a wake-up and wait
// for ever: there the end is waited for on a condition variable.
#if defined(_LIBCPP_VERSION) || defined(_GLIBCXX_HAVE_PLATFORM_WAIT)
#define FILCABEX_ATOMIC_WAIT 1
#else
#define FILCABEX_ATOMIC_WAIT 0
#endif

namespace filcabex {

struct MessageJob {
  // One mail the message holds: the mail of the file first, then the mail
  // it forwards, and so on.
  struct Mail {
    std::unique_ptr<MailRecord> record;  // null: read the record at `offset` again from the store
    std::int64_t offset = 0;
    std::int32_t item = 0;  // the record's item, for what is said of it
    int earlierWritings = 0;  // how often the mail was written before
  };

  // What the message needs.
  std::vector<Mail> mails;
  std::string folder;      // "In", "Out", "Root"
  std::int64_t date = 0;   // the send time, seconds since 1970; 0: none
  OutputName name;         // the names its .eml file would take
  // The series of names it belongs to, one key for the names that one
  // file system could take for each other (letters in one case).
  std::string series;
  std::size_t weight = 0;  // about the memory its mails take, for the bound on work in flight
  bool recovered = false;  // its mail was found outside the table of contents

  // What became of it.
  std::string consoleName;                // the file as the console names it
  std::unique_ptr<OutputFile> file;       // null: the file could not be opened
  bool part = false;                      // the file is a part of an mbox file, which keeps its parts' order
  std::string console;                    // what the opening and the rendering print
  std::string errors;                     // its lines on standard error so far
  std::string failureReport;              // the console's line if it is not written completely
  // The run was interrupted before the file was opened: nothing of it is
  // written, said or counted.
  bool cancelled = false;
  bool opened = false;  // the opening of its file was tried (by the pool)
  // A read of the store failed in the record of item `unreadItem`: the
  // file was dropped (`file` null) and the message is not written.
  std::optional<ReadFailure> readFailure;
  std::int32_t unreadItem = 0;

  // The job's end (End): from then on the thread that handed it over may
  // read all of it, as the flag is set with release and read with acquire.
  bool Ended() const { return ended_.load(std::memory_order_acquire) != 0; }
  void WaitForEnd() const {
#if FILCABEX_ATOMIC_WAIT
    ended_.wait(0, std::memory_order_acquire);
#else
    if (Ended()) return;
    std::unique_lock<std::mutex> lock(endMutex_);
    endChanged_.wait(lock, [this] { return Ended(); });
#endif
  }
  // Called once, by the thread that is through with the job.
  void End() {
#if FILCABEX_ATOMIC_WAIT
    ended_.store(1, std::memory_order_release);
    ended_.notify_all();
#else
    {
      std::lock_guard<std::mutex> lock(endMutex_);
      ended_.store(1, std::memory_order_release);
    }
    endChanged_.notify_all();
#endif
  }

 private:
  std::atomic<int> ended_{0};  // an int: waited on directly (a futex on Linux)
#if !FILCABEX_ATOMIC_WAIT
  mutable std::mutex endMutex_;
  mutable std::condition_variable endChanged_;
#endif
};

}  // namespace filcabex
