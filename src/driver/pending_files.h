// The message files of a run whose outcomes are on their way.
//
// A message handed over (driver/message_pool.h) is opened, written and
// closed, maybe by other threads and in any order, maybe with its closing
// ending in the background (OutputFile::CloseInBackground). The outcomes
// are taken in the order the messages were handed over: what the opening
// and the rendering of a message printed, and the report of a file that
// could not be written completely, go into the place the console held for
// the message when it was handed over (driver/ordered_console.h), and then
// whoever handed it over is told. TakeSettled takes the outcomes that are
// known without waiting; WaitForAll waits for every message. A message
// cancelled by an interrupt leaves its place empty and is not told of.
// Where too many
// outcomes wait behind one that is late, Add waits for the oldest. The
// console must outlive this object.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

#include "driver/message_job.h"
#include "driver/ordered_console.h"

namespace filcabex {

// How many messages may wait for their outcome to be taken.
inline constexpr std::size_t kMostPendingFiles = 1024;

class PendingFiles {
 public:
  // Told of each message's outcome: the closing of its file, done when it
  // was written completely (failed without a reason where the file could
  // not be opened: it is null).
  using Settled = std::function<void(MessageJob& job, const FileStatus& closed)>;

  explicit PendingFiles(OrderedConsole& console) : console_(console) {}
  PendingFiles(const PendingFiles&) = delete;
  PendingFiles& operator=(const PendingFiles&) = delete;

  // Holds the console's place for the message of `job`, handed over, and
  // keeps it until its outcome is taken; `onSettled`, when given, is
  // called then, right after the message's console text would stand.
  void Add(std::shared_ptr<MessageJob> job, Settled onSettled = nullptr);
  // Takes the outcomes known so far, from the oldest message on; does not
  // wait.
  void TakeSettled();
  // Waits for every message added and takes its outcome. True when every
  // file added so far was opened and written completely.
  bool WaitForAll();
  // Called before waiting for a message, so that whoever writes it gets on.
  void SetBeforeWaiting(std::function<void()> beforeWaiting) { beforeWaiting_ = std::move(beforeWaiting); }

 private:
  struct Pending {
    std::shared_ptr<MessageJob> job;
    Settled onSettled;
  };
  // Takes the outcomes from the oldest message on; with `wait`, waits for
  // each; else stops at the first not known yet, or after `most`.
  void Take(bool wait, std::size_t most = SIZE_MAX);

  OrderedConsole& console_;
  std::deque<Pending> pending_;
  bool allComplete_ = true;
  std::function<void()> beforeWaiting_;
};

}  // namespace filcabex
