#include "support/run_in_memory.h"

#include <algorithm>

#include "common/paths.h"

namespace filcabex {

std::string ConversionResult::File(const std::string& path) const {
  const auto found = files.files.find(path);
  return found == files.files.end() ? std::string() : found->second;
}

std::string ConversionResult::Statistics() const {
  const std::size_t at = console.find("\nStatistics:\n");
  return at == std::string::npos ? std::string() : console.substr(at);
}

std::string NativePath(std::string path) {
  std::replace(path.begin(), path.end(), '/', kNativeSeparator);
  return path;
}

std::string InDirectory(const std::string& dir, const std::string& name) {
  return PathText(PathFromStoreText(dir) / PathFromStoreText(name));
}

ConversionResult ConvertInMemory(const std::string& store, const std::string& path,
                                 std::string_view contentIdDomain) {
  ConversionResult result;
  result.files.files[path] = store;
  const std::size_t cut = path.find_last_of("/\\");
  if (cut != std::string::npos) result.files.directories.insert(path.substr(0, cut));
  StringSink console;
  RunOptions options;
  options.contentIdDomain = contentIdDomain;
  options.onRecord = [&result](const MailRecord& record, std::int32_t item) {
    result.records.push_back(record);
    result.items.push_back(item);
  };
  result.status = RunConversion({path}, result.files, console, options);
  result.console = console.Take();
  return result;
}

}  // namespace filcabex
