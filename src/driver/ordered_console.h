// The console of a run whose message files are closed in the background.
//
// Whether a file could be written completely is known only once its
// closing has ended. The report of a file that could not be belongs where
// the file was closed, so everything written to the console after a closing
// waits here until the outcome of that closing is known; then the report,
// if any, and the text behind it go on, in order. The console reads exactly
// as if every file had been closed at once, only a little later. Flush
// passes on what is settled, without waiting; Settle waits for every file.
#pragma once

#include <deque>
#include <functional>
#include <memory>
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

  // Closes `file` in the background and keeps it until its outcome is
  // known; `failureReport` is printed in its place when the file could not
  // be written completely, and `onClosed`, when given, is called with the
  // file and whether it was complete, right after that report would stand.
  void AddClosing(std::unique_ptr<ByteSink> file, std::string failureReport,
                  std::function<void(const ByteSink&, bool complete)> onClosed = nullptr);
  // Waits for every closing added and passes everything on. True when every
  // such file was written completely.
  bool Settle();

 private:
  struct Closing {
    std::unique_ptr<ByteSink> file;
    std::string failureReport;
    std::function<void(const ByteSink&, bool)> onClosed;
    std::string after;  // console text written after the closing
  };
  // Passes on the closings whose outcomes are known, from the oldest; with
  // `wait`, waits for each.
  void PassSettled(bool wait);

  ByteSink& console_;
  std::deque<Closing> closings_;
  bool allComplete_ = true;
};

}  // namespace filcabex
