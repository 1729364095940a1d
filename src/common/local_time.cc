#include "common/local_time.h"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <system_error>

#include "common/paths.h"

namespace filcabex {

std::optional<std::tm> LocalTime(std::int64_t seconds) {
  if (seconds < 0) return std::nullopt;
  if (static_cast<std::uint64_t>(seconds) >
      static_cast<std::uint64_t>(std::numeric_limits<std::time_t>::max())) {
    return std::nullopt;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm broken{};
#if defined(_WIN32)
  if (localtime_s(&broken, &t) != 0) return std::nullopt;
#else
  if (localtime_r(&t, &broken) == nullptr) return std::nullopt;
#endif
  return broken;
}

namespace {

// Days from 1970-01-01 to the given day of the proleptic Gregorian
// calendar (month 1 to 12).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

}  // namespace

std::int64_t UtcOffset(const std::tm& local, std::int64_t seconds) {
  const std::int64_t days = DaysFromCivil(std::int64_t{local.tm_year} + 1900,
                                          static_cast<unsigned>(local.tm_mon + 1),
                                          static_cast<unsigned>(local.tm_mday));
  const std::int64_t localSeconds =
      days * 86400 + std::int64_t{local.tm_hour} * 3600 + local.tm_min * 60 + local.tm_sec;
  return localSeconds - seconds;
}

std::optional<std::int64_t> MakeLocalTime(std::tm broken) {
  const std::time_t t = std::mktime(&broken);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Takes the zone name at the start of `rule`: three or more letters, or
// "<" three or more letters, digits, "+" or "-", and ">".
bool TakeZoneName(std::string_view& rule) {
  std::size_t length = 0;
  if (!rule.empty() && rule.front() == '<') {
    const std::size_t close = rule.find('>');
    if (close == std::string_view::npos) return false;
    for (std::size_t i = 1; i < close; ++i) {
      const char c = rule[i];
      if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '+' && c != '-') return false;
    }
    if (close - 1 < 3) return false;
    length = close + 1;
  } else {
    while (length < rule.size() && IsAsciiLetter(rule[length])) ++length;
    if (length < 3) return false;
  }
  rule.remove_prefix(length);
  return true;
}

// Takes the offset "[+-]hh[:mm[:ss]]" at the start of `rule`. The library
// caps the hours rather than refusing them, so any count of them is taken.
bool TakeOffset(std::string_view& rule) {
  if (!rule.empty() && (rule.front() == '+' || rule.front() == '-')) rule.remove_prefix(1);
  if (rule.empty() || !IsAsciiDigit(rule.front())) return false;
  while (!rule.empty() && IsAsciiDigit(rule.front())) rule.remove_prefix(1);
  return true;
}

// Whether `path` is a zone file: a regular file that starts with "TZif".
bool IsZoneFile(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::ifstream file(path, std::ios::binary);
  char magic[4] = {};
  return file.read(magic, sizeof magic) && std::string_view(magic, sizeof magic) == "TZif";
}

}  // namespace

bool IsPosixTimeZoneRule(std::string_view rule) {
  return TakeZoneName(rule) && TakeOffset(rule);
}

bool IsWindowsTimeZoneRule(std::string_view rule) {
  // The runtime takes the first three characters for the name, whatever
  // they are, and reads the offset right after them.
  if (rule.size() < 3 || !IsAsciiLetter(rule[0]) || !IsAsciiLetter(rule[1]) || !IsAsciiLetter(rule[2])) return false;
  rule.remove_prefix(3);
  return TakeOffset(rule);
}

std::optional<std::string> UnknownTimeZone(
    std::optional<std::string_view> tz, const std::vector<std::filesystem::path>& zoneDirectories) {
  if (!tz) return std::nullopt;
  std::string_view name = *tz;
  // ":NAME" names a zone file and nothing else; the library reads a rule
  // after the colon all the same.
  if (!name.empty() && name.front() == ':') name.remove_prefix(1);
  if (name.empty() || IsPosixTimeZoneRule(name)) return std::nullopt;
  const std::filesystem::path file = PathFromArgument(name);
  if (file.is_absolute()) {
    if (IsZoneFile(file)) return std::nullopt;
  } else {
    for (const std::filesystem::path& directory : zoneDirectories) {
      if (!directory.empty() && IsZoneFile(directory / file)) return std::nullopt;
    }
  }
  return std::string(*tz);
}

std::optional<std::string> UnknownLocalTimeZone() {
#if defined(__linux__)
  const char* tz = std::getenv("TZ");
  if (tz == nullptr) return std::nullopt;
  std::vector<std::filesystem::path> directories;
  if (const char* tzdir = std::getenv("TZDIR"); tzdir != nullptr && *tzdir != '\0') {
    directories.emplace_back(tzdir);
  }
  for (const char* directory : {"/usr/share/zoneinfo", "/usr/lib/zoneinfo", "/usr/share/lib/zoneinfo"}) {
    directories.emplace_back(directory);
  }
  return UnknownTimeZone(std::string_view(tz), directories);
#elif defined(_WIN32)
  // The Windows runtime reads TZ as a rule only, and reads anything else
  // as UTC without a word.
  const char* tz = std::getenv("TZ");
  if (tz == nullptr || *tz == '\0' || IsWindowsTimeZoneRule(tz)) return std::nullopt;
  return std::string(tz);
#else
  return std::nullopt;
#endif
}

}  // namespace filcabex
