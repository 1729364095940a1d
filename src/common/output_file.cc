#include "common/output_file.h"

#include <cerrno>
#include <vector>

#include "common/paths.h"

namespace filcabex {
namespace {

constexpr std::string_view kTemporaryStart = ".filcabex-";
constexpr std::string_view kTemporaryEnd = ".part";
// The digits of a run's token, and the most bytes of a host name.
constexpr std::size_t kTokenDigits = 16;
constexpr std::size_t kMostHostBytes = 64;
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

bool IsTemporaryName(std::string_view name, TemporaryOwner* owner) {
  if (!name.starts_with(kTemporaryStart) || !name.ends_with(kTemporaryEnd)) return false;
  name.remove_prefix(kTemporaryStart.size());
  name.remove_suffix(kTemporaryEnd.size());
  // From the end: the number, then the token, the process and the host.
  std::vector<std::string_view> fields;
  for (std::size_t dash; fields.size() < 3 && (dash = name.rfind('-')) != std::string_view::npos;) {
    fields.push_back(name.substr(dash + 1));
    name.remove_suffix(name.size() - dash);
  }
  fields.push_back(name);
  std::uint64_t value = 0;
  const auto isNumber = [&](std::string_view text) { return !text.empty() && Digits(text, value) == text.size(); };
  TemporaryOwner found;
  if (fields.size() == 2) {  // the older form: PID-N
    if (!isNumber(fields[0]) || !isNumber(fields[1])) return false;
    found.processId = value;
  } else if (fields.size() == 4) {
    const std::string_view token = fields[1];
    const bool tokenFits = token.size() == kTokenDigits &&
                           token.find_first_not_of("0123456789abcdef") == std::string_view::npos;
    const std::string_view host = fields[3];
    if (!isNumber(fields[0]) || !tokenFits || host.empty() || TemporaryHost(host) != host ||
        !isNumber(fields[2])) {
      return false;
    }
    found = TemporaryOwner{std::string(host), value, std::string(token)};
  } else {
    return false;
  }
  if (owner != nullptr) *owner = std::move(found);
  return true;
}

std::string TemporaryName(const TemporaryOwner& owner, std::uint64_t number) {
  return std::string(kTemporaryStart) + owner.host + "-" + std::to_string(owner.processId) + "-" + owner.token +
         "-" + std::to_string(number) + std::string(kTemporaryEnd);
}

std::string TemporaryName(std::uint64_t processId, std::uint64_t number) {
  return std::string(kTemporaryStart) + std::to_string(processId) + "-" + std::to_string(number) +
         std::string(kTemporaryEnd);
}

std::string TemporaryHost(std::string_view host) {
  std::string fit(host.substr(0, kMostHostBytes));
  for (char& c : fit) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    if (!kept) c = '_';
  }
  return fit.empty() ? std::string("host") : fit;
}

Leftover JudgeLeftover(const TemporaryOwner& found, const TemporaryOwner& self,
                       const std::function<bool(std::uint64_t)>& otherProcessRuns) {
  if (!found.host.empty() && found.host != self.host) return Leftover::kOtherRun;
  if (found.processId == self.processId) {
    // This process: this run's own file, or one of an earlier run whose
    // process had the same id.
    return !found.token.empty() && found.token == self.token ? Leftover::kOwn : Leftover::kRemove;
  }
  return otherProcessRuns(found.processId) ? Leftover::kOtherRun : Leftover::kRemove;
}

OutputFile::Placement PlaceFile(const OutputName& name,
                                const std::function<int(const std::filesystem::path&)>& tryName,
                                const std::function<int(const std::filesystem::path&)>& sameBytes,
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
    error = sameBytes(path);
    if (error == 0) {
      drop();
      placedAt = path;
      return OutputFile::Placement::kSame;
    }
    if (error != EEXIST) break;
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
