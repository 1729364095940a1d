#include "driver/pending_files.h"

#include <utility>

namespace filcabex {

void PendingFiles::Add(std::unique_ptr<OutputFile> file, std::string failureReport,
                       std::function<void(const OutputFile&, bool)> onClosed) {
  file->CloseInBackground();
  console_.HoldPlace();
  pending_.push_back({std::move(file), std::move(failureReport), std::move(onClosed)});
  TakeSettled();
}

void PendingFiles::TakeSettled() { Take(false); }

bool PendingFiles::WaitForAll() {
  Take(true);
  return allComplete_;
}

void PendingFiles::Take(bool wait) {
  while (!pending_.empty()) {
    Pending& oldest = pending_.front();
    if (!wait && !oldest.file->ClosingEnded()) return;
    const bool complete = oldest.file->Close();
    if (!complete) allComplete_ = false;
    console_.FillOldestPlace(complete ? std::string_view() : std::string_view(oldest.failureReport));
    if (oldest.onClosed) oldest.onClosed(*oldest.file, complete);
    pending_.pop_front();
  }
}

}  // namespace filcabex
