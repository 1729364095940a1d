// The console of a run whose reports can come later than the text after
// them.
//
// Whether a message file could be written completely is known only once
// its closing has ended, yet its report belongs where the file was closed.
// The console holds a place there (HoldPlace): everything written after it
// waits until the place is filled (FillOldestPlace), and then goes on, in
// order, behind what the place was filled with. Places are filled in the
// order they were held. The console reads exactly as if every report had
// been known at once, only a little later. The console knows nothing of
// files; driver/pending_files.h holds the places for them.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "common/byte_io.h"

namespace filcabex {

class OrderedConsole final : public ByteSink {
 public:
  // `console` must outlive this object.
  explicit OrderedConsole(ByteSink& console) : console_(console) {}
  OrderedConsole(const OrderedConsole&) = delete;
  OrderedConsole& operator=(const OrderedConsole&) = delete;

  // Passes `bytes` on, or keeps them behind the latest place held.
  void Write(std::string_view bytes) override;
  using ByteSink::Write;
  // Flushes what was passed on; what waits behind a place stays.
  void Flush() override { console_.Flush(); }
  bool IsTerminal() const override { return console_.IsTerminal(); }
  // Passes on everything still waiting, the places left empty, and closes
  // the console.
  FileStatus Close() override;

  // Holds a place at the end of the text written so far.
  void HoldPlace();
  // Fills the oldest place held with `text` (which may be empty) and passes
  // on what waited behind it, up to the next place held. Nothing when no
  // place is held.
  void FillOldestPlace(std::string_view text);

 private:
  ByteSink& console_;
  // For each place held, oldest first, the text written after it.
  std::deque<std::string> waiting_;
};

}  // namespace filcabex
