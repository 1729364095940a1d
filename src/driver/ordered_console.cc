#include "driver/ordered_console.h"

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
  PassSettled(false);
  console_.Flush();
}

bool OrderedConsole::Close() {
  Settle();
  return console_.Close();
}

void OrderedConsole::AddClosing(std::unique_ptr<ByteSink> file, std::string failureReport,
                                std::function<void(const ByteSink&, bool)> onClosed) {
  file->CloseInBackground();
  closings_.push_back({std::move(file), std::move(failureReport), std::move(onClosed), {}});
  PassSettled(false);
}

bool OrderedConsole::Settle() {
  PassSettled(true);
  return allComplete_;
}

void OrderedConsole::PassSettled(bool wait) {
  while (!closings_.empty()) {
    Closing& oldest = closings_.front();
    if (!wait && !oldest.file->ClosingEnded()) return;
    const bool complete = oldest.file->Close();
    if (!complete) {
      allComplete_ = false;
      console_.Write(oldest.failureReport);
    }
    if (oldest.onClosed) oldest.onClosed(*oldest.file, complete);
    if (!oldest.after.empty()) console_.Write(oldest.after);
    closings_.pop_front();
  }
}

}  // namespace filcabex
