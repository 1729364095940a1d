// One conversion run: the command line, the walk over the store, and the
// closing statistics.
//
// RunConversion reads the store named on the command line (see
// driver/command_line.h for the options) through the FileSystem, writes the
// tag log and the message files through it, and prints everything for the
// console into `console`; why a file could not be opened or written goes to
// the errors sink of the options. It returns the exit status: 0 for a
// completed run whose files were all written (and after the help text or
// the version), 1 when the run ended early or an output file could not be
// written, 2 after the usage line.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_io.h"
#include "common/content_id_domain.h"
#include "common/file_system.h"
#include "decode/mail_record.h"

namespace filcabex {

struct RunOptions {
  // Called with every decoded mail record and its MainTOC item index, before
  // the record goes to output placement.
  std::function<void(const MailRecord&, std::int32_t item)> onRecord;
  std::string_view contentIdDomain = ContentIdDomain;
  // Standard error: one line "filcabex: PATH: REASON" for every file that
  // cannot be opened, made or written. Null: the lines are dropped.
  ByteSink* errors = nullptr;
};

// `arguments` are the command-line arguments after the program name.
int RunConversion(const std::vector<std::string>& arguments, FileSystem& files, ByteSink& console,
                  const RunOptions& options = RunOptions());

}  // namespace filcabex
