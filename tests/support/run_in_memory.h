// Runs whole conversions in memory: the store lies in a MemoryFileSystem,
// and the console text, the files written and the decoded records are
// returned for inspection.
#pragma once

#include <string>
#include <vector>

#include "common/file_system.h"
#include "decode/mail_record.h"
#include "driver/conversion_run.h"

namespace filcabex {

struct ConversionResult {
  int status = -1;
  std::string console;
  MemoryFileSystem files;
  std::vector<MailRecord> records;  // as handed to placement
  std::vector<std::int32_t> items;  // MainTOC item of each record

  // The content of a file written by the run, or "" when there is none.
  std::string File(const std::string& path) const;
  // The console text from the statistics on.
  std::string Statistics() const;
};

// A path the run makes, written here with '/': each '/' becomes this
// machine's separator ('\\' on Windows).
std::string NativePath(std::string path);

// `name` in the directory `dir`, as the converter joins them (with the
// native separator), in the form the memory file system keys files by.
std::string InDirectory(const std::string& dir, const std::string& name);

// Converts `store`, lying at `path`; `contentIdDomain` as for RunOptions.
ConversionResult ConvertInMemory(const std::string& store, const std::string& path = "box.pfc",
                                 std::string_view contentIdDomain = ContentIdDomain);

}  // namespace filcabex
