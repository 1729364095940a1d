/*
 * Hands the arguments to the converter with the real disk beneath it and captures both output
 * streams, with the same thread setting from the environment as the runs in memory.
 */
#include "support/run_on_disk.h"

#include "common/byte_io.h"
#include "common/disk_file_system.h"
#include "driver/conversion_run.h"
#include "support/run_in_memory.h"

namespace filcabex {

DiskRun RunOnDisk(const std::vector<std::string>& arguments) {
  DiskFileSystem files;
  StringSink console;
  StringSink errors;
  RunOptions options;
  options.errors = &errors;
  DiskRun run;
  run.status = RunConversion(WithTestJobs(arguments), files, console, options);
  run.console = console.Take();
  run.errors = errors.Take();
  return run;
}

std::string ArgumentFor(const std::filesystem::path& path) {
#if defined(_WIN32)
  // u8string() yields char8_t units, which std::string does not take directly; the iterator pair
  // copies them one by one.
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
#else
  return path.string();
#endif
}

}  // namespace filcabex
