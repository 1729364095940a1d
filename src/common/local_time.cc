#include "common/local_time.h"

#include <limits>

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

}  // namespace filcabex
