/*
 * Runs the converter on files held in memory and picks apart what it printed. ConvertInMemory lays
 * one store and its directory into a fresh memory file system and hands over to RunInMemory, which
 * moves the files into the result, runs the conversion on them through the fault layer and then
 * collects both texts and the opened paths. The lookups of ConversionResult read those collected
 * values, so they mean something only after a run.
 */
#include "support/run_in_memory.h"

#include <algorithm>
#include <cstdlib>

#include "common/console_messages.h"
#include "common/paths.h"
#include "driver/conversion_run.h"

namespace filcabex {

std::string ConversionResult::File(const std::string& path) const {
  const auto found = files.files.find(path);
  return found == files.files.end() ? std::string() : found->second;
}

std::string ConversionResult::Statistics() const {
  const std::size_t at = console.find(kStatistics);
  return at == std::string::npos ? std::string() : console.substr(at);
}

std::string ConversionResult::SummaryDirectory() const {
  static constexpr std::string_view kWrittenTo = " written to ";
  // The last summary line of a store; its count comes before the first
  // " written to ", whatever the directory's name holds after it.
  std::size_t at = std::string::npos;
  for (std::size_t line = 0; line < errors.size();) {
    // A last line without '\n' ends at the text's end; `line` then passes the size and the loop
    // stops.
    const std::size_t end = std::min(errors.find('\n', line), errors.size());
    const std::string_view text = std::string_view(errors).substr(line, end - line);
    const std::size_t written = text.find(kWrittenTo);
    if (text.starts_with("filcabex: ") && written != std::string_view::npos) at = line + written;
    line = end + 1;
  }
  if (at == std::string::npos) return std::string();
  const std::size_t from = at + kWrittenTo.size();
  // The name of the directory may read like the summary's own parts ("x; 1
  // record damaged"): the longest directory the run made that the line
  // names, followed by a part or the line's end, is the one.
  std::string named;
  for (const std::string& directory : files.directories) {
    const std::string shown = PathText(std::filesystem::path(directory));
    // Only a longer name replaces the one found: for "x; 1 record damaged; ...", "x" matches
    // first, then "x; 1 record damaged" if the run made that directory.
    if (shown.size() <= named.size() || errors.compare(from, shown.size(), shown) != 0) continue;
    const std::size_t after = from + shown.size();
    // Without this check "out" would match a line that names "out2".
    if (after == errors.size() || errors[after] == ';' || errors[after] == '\n') named = shown;
  }
  if (!named.empty()) return named;
  // No listed directory fits, so the name is cut at the first ';' or line end, or runs to the end
  // of the text.
  return errors.substr(from, errors.find_first_of(";\n", from) - from);
}

std::string NativePath(std::string path) {
  std::replace(path.begin(), path.end(), '/', kNativeSeparator);
  return path;
}

std::string InDirectory(const std::string& dir, const std::string& name) {
  return PathText(PathFromStoreText(dir) / PathFromStoreText(name));
}

std::vector<std::string> WithTestJobs(std::vector<std::string> arguments) {
  const char* jobs = std::getenv("FILCABEX_TEST_JOBS");
  if (jobs == nullptr || *jobs == '\0') return arguments;
  for (const std::string& argument : arguments) {
    // What follows "--" is no option, so a file named "-j1" there does not count as a thread
    // setting.
    if (argument == "--") break;
    if (argument.starts_with("-j") || argument.starts_with("--jobs")) return arguments;
  }
  // In front, the option also comes before any "--".
  arguments.insert(arguments.begin(), {"-j", jobs});
  return arguments;
}

ConversionResult ConvertInMemory(const std::string& store, const std::string& path,
                                 const FileFaults& faults, const std::vector<std::string>& options) {
  MemoryFileSystem files;
  files.files[path] = store;
  std::string_view directory = DirectoryPart(path);
  if (!directory.empty()) {
    // "a/b/box.pfc" gives "a/b/", listed as "a/b"; the parent "a" is not listed.
    directory.remove_suffix(1);  // the separator
    files.directories.emplace(directory);
  }
  std::vector<std::string> arguments = options;
  arguments.push_back(path);
  return RunInMemory(arguments, std::move(files), faults);
}

ConversionResult RunInMemory(const std::vector<std::string>& arguments, MemoryFileSystem memory,
                             const FileFaults& faults, const std::atomic<int>* interrupt) {
  ConversionResult result;
  // The files must be in the result before the fault layer is put over them, so that what the run
  // writes ends up there.
  result.files = std::move(memory);
  FaultyFileSystem files(result.files, faults);
  StringSink console;
  StringSink errors;
  RunOptions options;
  options.errors = &errors;
  options.interrupt = interrupt;
  result.status = RunConversion(WithTestJobs(arguments), files, console, options);
  result.console = console.Take();
  result.errors = errors.Take();
  result.opened = std::move(files.opened);
  return result;
}

}  // namespace filcabex
