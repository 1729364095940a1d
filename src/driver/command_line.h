// The command line of the filcabex program.
//
// Options are read as GNU tools read them: anywhere before "--", before,
// between and after the stores. Short options may be grouped ("-qj4"); one
// that takes a value takes the rest of its argument when there is a rest
// ("-oDIR", "-fmbox", "-j4") and the next argument otherwise, whatever
// that argument starts with. Long options take their value after "=" or
// as the next argument; they are written out in full (no abbreviations,
// so that a new option never makes a working command line ambiguous).
//
//   -h/--help, -V/--version, -q/--quiet,
//   -o/--output DIR, -f/--format FORMAT (driver/output_format.h),
//   -j/--jobs N (N from 1 to kMostJobs), --no-sync, --recover (long only)
//
// Every other argument is a store, "" included; after "--" every argument
// is. "-" alone is an unknown option (there is no store on standard
// input). The first thing that decides the outcome wins: -h or -V asks for
// the help or the version at once, a wrong option makes the command line
// wrong at once; otherwise at least one store must be given.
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
    kConvert,   // convert the `stores`, one after the other
    kHelp,      // print the help text, status 0
    kVersion,   // print the version, status 0
    kUsage,     // no store given: the usage line, status 2
    kBadOption  // an unknown option, one missing its value or given one it takes none:
                // the usage line and a hint, status 2
  };
  Action action = Action::kUsage;
  std::vector<std::string> stores;  // in the order given
  // Where the mail directories and the tag logs go; empty: beside each store.
  std::string outputDir;
  OutputFormat format = OutputFormat::kEml;
  int jobs = 0;        // -j; 0: not given
  bool quiet = false;  // -q: nothing on standard output
  // Whether the run brings what it wrote onto the disk before it says it
  // is done; --no-sync: left to the system.
  bool sync = true;
  // --recover: after the walk over the table of contents, scan the store
  // for the mail records the table does not reach and convert them too.
  bool recover = false;
  std::string badOption;      // the option that was not understood, as written
  bool valueMissing = false;  // it is an option whose value is missing
  bool valueNotTaken = false;  // it is an option that takes no value, given one with "="
  std::string badFormat;      // a format of no known name (kBadOption)
  bool badJobs = false;       // -j without a number from 1 to kMostJobs (kBadOption)
};

// `arguments` are the arguments after the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace filcabex
