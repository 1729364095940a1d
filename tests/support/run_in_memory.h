// Runs whole conversions in memory: the store lies in a MemoryFileSystem,
// the files of the run go through a FaultyFileSystem over it, and the
// console text and the files written are returned for inspection (the
// mails as the decoder reads them: support/decoded_store.h).
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_system.h"
#include "support/faulty_file_system.h"
#include "support/memory_file_system.h"

namespace filcabex {

struct ConversionResult {
  int status = -1;
  std::string console;
  std::string errors;               // standard error
  MemoryFileSystem files;           // the store and everything the run wrote
  std::vector<std::string> opened;  // every path opened for writing, in order

  // The content of a file written by the run, or "" when there is none.
  std::string File(const std::string& path) const;
  // The console text from the statistics on.
  std::string Statistics() const;
  // The mailbox directory the summary on standard error names ("... mails
  // written to DIR"), or "" when there is no summary.
  std::string SummaryDirectory() const;
};

// A path the run makes, written here with '/': each '/' becomes this
// machine's separator ('\\' on Windows).
std::string NativePath(std::string path);

// The text a console format (common/console_messages.h) starts with, up to
// its first conversion: for looking up a message whatever its values.
inline std::string_view MessageStart(std::string_view format) {
  return format.substr(0, format.find('%'));
}

// `name` in the directory `dir`, as the converter joins them (with the
// native separator), in the form the memory file system keys files by.
std::string InDirectory(const std::string& dir, const std::string& name);

// Converts `store`, lying at `path` in a directory that exists, through
// files that fail as `faults` says, with the `options` before the path.
ConversionResult ConvertInMemory(const std::string& store, const std::string& path = "box.pfc",
                                 const FileFaults& faults = {}, const std::vector<std::string>& options = {});

// The arguments a test run hands the program: `arguments`, and in front of
// them "-j N" where the environment variable FILCABEX_TEST_JOBS says N and
// they name no number of threads of their own. So the whole suite runs
// with each number of threads (tests/CMakeLists.txt).
std::vector<std::string> WithTestJobs(std::vector<std::string> arguments);

// Runs the program with `arguments` on the files given (stores included),
// through files that fail as `faults` says; `interrupt` is handed to the
// run (RunOptions::interrupt).
ConversionResult RunInMemory(const std::vector<std::string>& arguments, MemoryFileSystem files,
                             const FileFaults& faults = {}, const std::atomic<int>* interrupt = nullptr);

}  // namespace filcabex
