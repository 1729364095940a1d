#include "common/output_file.h"

#include <cerrno>

#include "common/paths.h"

namespace filcabex {
namespace {

constexpr std::string_view kTemporaryStart = ".filcabex-";
constexpr std::string_view kTemporaryEnd = ".part";
// How many names of one series a file tries before it gives up.
constexpr std::uint32_t kMostNamesTried = 100000;

// Reads a run of decimal digits at the start of `text` into `value`; the
// number of digits, 0 when there are none or too many.
std::size_t Digits(std::string_view text, std::uint64_t& value) {
  std::size_t n = 0;
  value = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
    if (n == 19) return 0;
    value = value * 10 + static_cast<std::uint64_t>(text[n] - '0');
    ++n;
  }
  return n;
}

}  // namespace

std::filesystem::path OutputName::PathAt(std::uint32_t at) const {
  if (at <= 1 && !given.empty()) return given;
  std::filesystem::path name = stem;
  if (at >= 2) {
    std::string suffix = std::to_string(at);
    suffix.insert(suffix.begin(), '_');
    name += PathFromStoreText(suffix);
  }
  name += extension;
  return directory / name;
}

OutputName OutputName::Of(const std::filesystem::path& path) {
  return OutputName{path.parent_path(), path.stem(), path.extension(), 1, path};
}

bool IsTemporaryName(std::string_view name, std::uint64_t* processId) {
  if (!name.starts_with(kTemporaryStart) || !name.ends_with(kTemporaryEnd)) return false;
  name.remove_prefix(kTemporaryStart.size());
  name.remove_suffix(kTemporaryEnd.size());
  std::uint64_t process = 0;
  std::uint64_t number = 0;
  const std::size_t first = Digits(name, process);
  if (first == 0 || first + 1 >= name.size() || name[first] != '-') return false;
  name.remove_prefix(first + 1);
  if (Digits(name, number) != name.size()) return false;
  if (processId != nullptr) *processId = process;
  return true;
}

std::string TemporaryName(std::uint64_t processId, std::uint64_t number) {
  return std::string(kTemporaryStart) + std::to_string(processId) + "-" + std::to_string(number) +
         std::string(kTemporaryEnd);
}

OutputFile::Placement PlaceFile(const OutputName& name,
                                const std::function<int(const std::filesystem::path&)>& tryName,
                                const std::function<bool(const std::filesystem::path&)>& sameBytes,
                                const std::function<void()>& drop, std::filesystem::path& placedAt,
                                int& error,
                                const std::function<bool(const std::filesystem::path&)>& takeBackEmpty) {
  for (std::uint32_t at = name.index; at - name.index < kMostNamesTried; ++at) {
    const std::filesystem::path path = name.PathAt(at);
    error = tryName(path);
    if (error == 0) {
      placedAt = path;
      return at == name.index ? OutputFile::Placement::kNew : OutputFile::Placement::kOtherName;
    }
    if (error != EEXIST) break;
    // A file of the series that holds these very bytes is this file,
    // written by an earlier run.
    if (sameBytes(path)) {
      drop();
      placedAt = path;
      error = 0;
      return OutputFile::Placement::kSame;
    }
    // An empty file held no mail: this one takes its name.
    if (takeBackEmpty && takeBackEmpty(path)) {
      error = tryName(path);
      if (error == 0) {
        placedAt = path;
        return OutputFile::Placement::kTakenBack;
      }
      if (error != EEXIST) break;
    }
  }
  drop();
  return OutputFile::Placement::kNone;
}

}  // namespace filcabex
