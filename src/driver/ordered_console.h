// The console of a run whose message files may be opened and closed in the
// background.
//
// Whether a file could be opened, and whether it could be written
// completely, is known only once its opening and closing have finished. The
// reports of a failed file belong where the file was opened and closed, so
// everything written to the console after an opening waits here until the
// outcomes are known; then the reports, if any, and the text behind them go
// on, in order. Text written while a file that could not be opened was
// being written is dropped: it would not have been written at all. The
// console reads exactly as if every file had been opened and closed at
// once, only a little later. Flush passes on what is settled, without
// waiting unless the console is a terminal; Settle waits for every file.
#pragma once

#include <deque>
#include <future>
#include <string>
#include <string_view>

#include "common/byte_io.h"

namespace filcabex {

// Whether the outcome of an opening or closing is known, without waiting.
bool OutcomeKnown(const std::shared_future<bool>& outcome);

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

  // A file being opened in the background; `failureReport` is printed in
  // its place when the outcome is false. What is written until the file's
  // AddClosing belongs to the writing of that file.
  void AddOpening(std::shared_future<bool> outcome, std::string failureReport);
  // A file closing in the background: the one of the last AddOpening when
  // its closing is still missing, otherwise a file opened at once.
  // `failureReport` is printed in its place when the outcome is false.
  void AddClosing(std::shared_future<bool> outcome, std::string failureReport);
  // Waits for every file whose closing was added and passes everything on.
  // True when every such file was opened and written completely.
  bool Settle();

 private:
  struct File {
    std::shared_future<bool> opened;  // invalid once settled, or when opened at once
    std::string openFailureReport;
    bool openFailed = false;
    std::string during;  // console text written while the file was written
    bool closing = false;
    std::shared_future<bool> closed;
    std::string closeFailureReport;
    std::string after;  // console text written after the closing
  };
  // Passes on the files whose outcomes are known, from the oldest; with
  // `wait`, waits for each.
  void PassSettled(bool wait);

  ByteSink& console_;
  std::deque<File> files_;
  bool allComplete_ = true;
};

}  // namespace filcabex
