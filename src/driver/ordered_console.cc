#include "driver/ordered_console.h"

namespace filcabex {

void OrderedConsole::Write(std::string_view bytes) {
  if (waiting_.empty()) {
    console_.Write(bytes);
  } else {
    waiting_.back().append(bytes);
  }
}

FileStatus OrderedConsole::Close() {
  while (!waiting_.empty()) FillOldestPlace({});
  return console_.Close();
}

void OrderedConsole::HoldPlace() { waiting_.emplace_back(); }

void OrderedConsole::FillOldestPlace(std::string_view text) {
  if (waiting_.empty()) return;
  // The oldest place stands before every other one: what fills it and
  // what waited behind it go straight on.
  const std::string after = std::move(waiting_.front());
  waiting_.pop_front();
  if (!text.empty()) console_.Write(text);
  if (!after.empty()) console_.Write(after);
}

}  // namespace filcabex
