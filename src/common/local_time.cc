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

std::optional<std::int64_t> MakeLocalTime(std::tm broken) {
  const std::time_t t = std::mktime(&broken);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

}  // namespace filcabex
