// One conversion run: the command line, the walk over the store, and the
// closing statistics.
//
// RunConversion reads the store named on the command line (see
// driver/command_line.h for the options) through the FileSystem, writes the
// tag log and the message files through it, and prints everything for the
// console into `console`; why a file could not be opened or written goes to
// the errors sink of the options, and after the statistics one line there
// says what the run wrote. Before the statistics, unless --no-sync, the
// file system brings all the run wrote onto the disk
// (FileSystem::MakeDurable). It returns the exit status: 0 for a completed
// run that read the whole store and wrote all its files (and after the help
// text or the version), 1 when the run ended early or an output file could
// not be written or brought onto the disk, 2 for a wrong command line, 3 for a completed run of a
// damaged store (a record of the table of contents could not be read
// whole, so mail may be missing or incomplete); 1 wins over 3. A run that
// is interrupted (RunOptions::interrupt) returns 128 + the signal number.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_io.h"
#include "common/content_id_domain.h"
#include "common/file_system.h"

namespace filcabex {

struct RunOptions {
  std::string_view contentIdDomain = ContentIdDomain;
  // Standard error: one line "filcabex: PATH: REASON" for every file that
  // cannot be opened, made or written, and the summary. Null: the lines are
  // dropped.
  ByteSink* errors = nullptr;
  // Set to a signal number (SIGINT, SIGTERM, ...) to ask the run to stop:
  // it stops before the next record or kept mail, lets the files that are
  // on their way be completed, drops the tag log and says on standard
  // error how many message files it wrote. Null or 0: no stop.
  const std::atomic<int>* interrupt = nullptr;
};

// The exit statuses.
inline constexpr int kExitCompleted = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitDamagedStore = 3;

// `arguments` are the command-line arguments after the program name.
int RunConversion(const std::vector<std::string>& arguments, FileSystem& files, ByteSink& console,
                  const RunOptions& options = RunOptions());

}  // namespace filcabex
