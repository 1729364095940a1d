/*
 * Keeps counters and early jobs per series under one mutex. Each job must go through Give, Arrive
 * and, once its turn has come, Pass, or those behind it stay kept.
 */
#include "driver/series_turns.h"

#include <algorithm>
#include <utility>

namespace filcabex {

void SeriesTurns::Give(const MessageJob& job) {
  MutexLock lock(mutex_);
  // A series comes back after all its files took their names: it goes on
  // from there.
  const auto [entry, added] = series_.try_emplace(job.series);
  // A first index of 4 sets passed to 3, so that job need not wait.
  if (added) entry->second.passed = job.name.index - 1;
  entry->second.given = std::max(entry->second.given, job.name.index);
}

bool SeriesTurns::Arrive(std::shared_ptr<MessageJob>& job) {
  MutexLock lock(mutex_);
  Series& series = series_.at(job->series);
  if (series.passed + 1 == job->name.index) return true;
  const std::uint32_t index = job->name.index;
  series.arrived.emplace(index, std::move(job));
  job.reset();
  return false;
}

std::shared_ptr<MessageJob> SeriesTurns::Pass(const MessageJob& job) {
  MutexLock lock(mutex_);
  const auto found = series_.find(job.series);
  Series& series = found->second;
  series.passed = job.name.index;
  const auto next = series.arrived.find(series.passed + 1);
  if (next != series.arrived.end()) {
    std::shared_ptr<MessageJob> ready = std::move(next->second);
    series.arrived.erase(next);
    return ready;
  }
  // While given is ahead, jobs are still to arrive, and Arrive's at() would throw without the
  // entry.
  if (series.passed == series.given) series_.erase(found);
  return nullptr;
}

}  // namespace filcabex
