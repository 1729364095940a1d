// The console of a run whose message files may close in the background.
//
// Whether a file could be written completely is known only once its
// closing has finished. The report of a failed file belongs where the file
// was closed, so everything written to the console after a closing waits
// here until that closing's outcome is known; then the report, if any, and
// the text behind it go on, in order. The console reads exactly as if every
// file had closed at once, only a little later. Flush passes on what is
// settled, without waiting unless the console is a terminal; Settle waits
// for every closing.
#pragma once

#include <deque>
#include <future>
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

  void Write(std::string_view bytes) override;
  using ByteSink::Write;
  void Flush() override;
  bool IsTerminal() const override { return console_.IsTerminal(); }
  // Settles and closes the console.
  bool Close() override;

  // A file closing in the background; `failureReport` is printed where the
  // closing stands when the outcome is false.
  void AddClosing(std::future<bool> outcome, std::string failureReport);
  // Waits for every closing and passes everything on. True when every file
  // closed so far was written completely.
  bool Settle();

 private:
  struct Closing {
    std::future<bool> outcome;
    std::string failureReport;
    std::string after;  // console text written after the closing
  };
  // Passes on the closings whose outcome is known, from the oldest; with
  // `wait`, waits for each.
  void PassSettled(bool wait);

  ByteSink& console_;
  std::deque<Closing> closings_;
  bool allComplete_ = true;
};

}  // namespace filcabex
