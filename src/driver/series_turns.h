// The turns of the files of one series of names (MessageJob::series): they
// are closed, and take their names, in the order of the run, one after the
// other, so that a name taken on disk makes the same files move on to the
// same next names as with one thread. Files of different series do not
// wait for each other.
//
// The jobs of a series are numbered by their name's index (OutputName::
// index), 1, 2, 3, ... in run order, and handed out in that order (Give). A
// job whose file is written arrives (Arrive): when every earlier job of its
// series passed, its turn has come; otherwise it is kept, and whoever passes
// the turn before it (Pass) gets it back to close it. A job whose file could
// not be opened, or that was cancelled, arrives and passes like any other.
// A series whose jobs all passed is forgotten; one that comes back later
// (the second pass of the run) goes on from the index it comes back with.
//
// Threads may share an object of this class.
#pragma once

#include <cstdint>
#include <memory>
#include <map>
#include <string>
#include <unordered_map>

#include "common/thread_annotations.h"
#include "driver/message_job.h"

namespace filcabex {

class SeriesTurns {
 public:
  // `job` is handed out: on one thread, in the order of the run.
  void Give(const MessageJob& job) EXCLUDES(mutex_);
  // Whether the turn of `job` has come. If not, it is kept and `job` is
  // left null: Pass hands it back to the thread that passes the turn
  // before it.
  bool Arrive(std::shared_ptr<MessageJob>& job) EXCLUDES(mutex_);
  // `job`, whose turn had come, is through: the next job of its series if
  // that one arrived already (its turn has now come), else null.
  std::shared_ptr<MessageJob> Pass(const MessageJob& job) EXCLUDES(mutex_);

 private:
  // The indices handed out (up to `given`), those passed (all up to
  // `passed`), and the jobs that arrived before their turn.
  struct Series {
    std::uint32_t given = 0;
    std::uint32_t passed = 0;
    std::map<std::uint32_t, std::shared_ptr<MessageJob>> arrived;
  };

  Mutex mutex_;
  std::unordered_map<std::string, Series> series_ GUARDED_BY(mutex_);
};

}  // namespace filcabex
