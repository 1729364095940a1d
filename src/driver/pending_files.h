// The output files of a run whose closings are on their way.
//
// A file handed over is closed in the background
// (OutputFile::CloseInBackground); whether it was written completely is
// known only once its closing has ended. The outcomes are taken in the
// order the files were handed over: the report of a file that could not be
// written completely goes into the place the console held for it when it
// was handed over (driver/ordered_console.h), and then whoever handed it
// over is told. TakeSettled takes the outcomes that are known without
// waiting; WaitForAll waits for every file. The console must outlive this
// object.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "common/output_file.h"
#include "driver/ordered_console.h"

namespace filcabex {

class PendingFiles {
 public:
  explicit PendingFiles(OrderedConsole& console) : console_(console) {}
  PendingFiles(const PendingFiles&) = delete;
  PendingFiles& operator=(const PendingFiles&) = delete;

  // Closes `file` in the background and keeps it until its outcome is
  // known; `failureReport` is printed in its place when the file could not
  // be written completely, and `onClosed`, when given, is called with the
  // file and whether it was complete, right after that report would stand.
  void Add(std::unique_ptr<OutputFile> file, std::string failureReport,
           std::function<void(const OutputFile&, bool complete)> onClosed = nullptr);
  // Takes the outcomes known so far, from the oldest file on; does not wait.
  void TakeSettled();
  // Waits for every file added and takes its outcome. True when every file
  // added so far was written completely.
  bool WaitForAll();

 private:
  struct Pending {
    std::unique_ptr<OutputFile> file;
    std::string failureReport;
    std::function<void(const OutputFile&, bool)> onClosed;
  };
  // Takes the outcomes from the oldest file on; with `wait`, waits for each.
  void Take(bool wait);

  OrderedConsole& console_;
  std::deque<Pending> pending_;
  bool allComplete_ = true;
};

}  // namespace filcabex
