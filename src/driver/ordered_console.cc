#include "driver/ordered_console.h"

#include <chrono>
#include <utility>

namespace filcabex {
namespace {

bool Known(const std::shared_future<bool>& outcome, bool wait) {
  if (!wait) return OutcomeKnown(outcome);
  outcome.wait();
  return true;
}

}  // namespace

bool OutcomeKnown(const std::shared_future<bool>& outcome) {
  return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void OrderedConsole::Write(std::string_view bytes) {
  if (!files_.empty()) PassSettled(false);
  if (files_.empty()) {
    console_.Write(bytes);
    return;
  }
  File& last = files_.back();
  if (last.closing) {
    last.after.append(bytes);
  } else if (!last.openFailed) {
    last.during.append(bytes);
  }
}

void OrderedConsole::Flush() {
  // A person watching a terminal sees the text as it is flushed; elsewhere
  // it may follow a little later.
  PassSettled(console_.IsTerminal());
  console_.Flush();
}

bool OrderedConsole::Close() {
  Settle();
  return console_.Close();
}

void OrderedConsole::AddOpening(std::shared_future<bool> outcome, std::string failureReport) {
  File file;
  file.opened = std::move(outcome);
  file.openFailureReport = std::move(failureReport);
  files_.push_back(std::move(file));
  PassSettled(false);
}

void OrderedConsole::AddClosing(std::shared_future<bool> outcome, std::string failureReport) {
  if (files_.empty() || files_.back().closing) files_.emplace_back();
  File& file = files_.back();
  file.closing = true;
  file.closed = std::move(outcome);
  file.closeFailureReport = std::move(failureReport);
  PassSettled(false);
}

bool OrderedConsole::Settle() {
  PassSettled(true);
  return allComplete_;
}

void OrderedConsole::PassSettled(bool wait) {
  while (!files_.empty()) {
    File& oldest = files_.front();
    if (oldest.opened.valid()) {
      if (!Known(oldest.opened, wait)) return;
      if (!oldest.opened.get()) {
        oldest.openFailed = true;
        allComplete_ = false;
        console_.Write(oldest.openFailureReport);
        oldest.during.clear();
      }
      oldest.opened = {};
    }
    if (!oldest.during.empty()) {
      console_.Write(oldest.during);
      oldest.during.clear();
    }
    // A file still being written: what comes next belongs to it.
    if (!oldest.closing) return;
    // The closing of a file that was never opened tells nothing.
    if (!oldest.openFailed) {
      if (!Known(oldest.closed, wait)) return;
      if (!oldest.closed.get()) {
        allComplete_ = false;
        console_.Write(oldest.closeFailureReport);
      }
    }
    if (!oldest.after.empty()) console_.Write(oldest.after);
    files_.pop_front();
  }
}

}  // namespace filcabex
