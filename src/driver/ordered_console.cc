#include "driver/ordered_console.h"

#include <chrono>
#include <utility>

namespace filcabex {

void OrderedConsole::Write(std::string_view bytes) {
  if (!closings_.empty()) PassSettled(false);
  if (closings_.empty()) {
    console_.Write(bytes);
  } else {
    closings_.back().after.append(bytes);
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

void OrderedConsole::AddClosing(std::future<bool> outcome, std::string failureReport) {
  closings_.push_back({std::move(outcome), std::move(failureReport), std::string()});
  PassSettled(false);
}

bool OrderedConsole::Settle() {
  PassSettled(true);
  return allComplete_;
}

void OrderedConsole::PassSettled(bool wait) {
  while (!closings_.empty()) {
    Closing& oldest = closings_.front();
    if (!wait && oldest.outcome.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    if (!oldest.outcome.get()) {
      allComplete_ = false;
      console_.Write(oldest.failureReport);
    }
    if (!oldest.after.empty()) console_.Write(oldest.after);
    closings_.pop_front();
  }
}

}  // namespace filcabex
