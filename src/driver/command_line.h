// The command line of the filcabex program.
//
// Options are recognized only as whole arguments before the store path:
// -h/--help, -V/--version, -o DIR/--output DIR/--output=DIR,
// -f FORMAT/--format FORMAT/--format=FORMAT (driver/output_format.h),
// -j N/-jN/--jobs N/--jobs=N (N from 1 to kMostJobs), --no-sync, --recover,
// and "--",
// which ends the options so that a store whose name starts with "-" can be
// given. Any other argument starting with "-" before the store ("-" alone
// included) is an unknown option. Exactly one store path must follow;
// arguments after it are not options but extra arguments, which make the
// command line wrong.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "driver/output_format.h"

namespace filcabex {

// The most threads -j takes.
inline constexpr int kMostJobs = 32;

struct CommandLine {
  enum class Action {
    kConvert,   // convert `storePath`
    kHelp,      // print the help text, status 0
    kVersion,   // print the version, status 0
    kUsage,     // wrong number of arguments: the usage line, status 2
    kBadOption  // an unknown option or one missing its value: the usage line and a hint, status 2
  };
  Action action = Action::kUsage;
  std::string storePath;
  // Where the mail directory and the tag log go; empty: beside the store.
  std::string outputDir;
  OutputFormat format = OutputFormat::kEml;
  int jobs = 0;  // -j; 0: not given
  // Whether the run brings what it wrote onto the disk before it says it
  // is done; --no-sync: left to the system.
  bool sync = true;
  // --recover: after the walk over the table of contents, scan the store
  // for the mail records the table does not reach and convert them too.
  bool recover = false;
  std::string badOption;  // the argument that was not understood
  bool valueMissing = false;  // it is an option whose value is missing
  std::string badFormat;      // a format of no known name (kBadOption)
  bool badJobs = false;       // -j without a number from 1 to kMostJobs (kBadOption)
  std::size_t storesGiven = 0;  // for kUsage: how many arguments followed the options
};

// `arguments` are the arguments after the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace filcabex
