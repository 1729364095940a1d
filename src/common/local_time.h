// The machine's local time, as the converter uses it for send times, file
// names and Date lines. Times before 1970 have no local time here, on every
// platform alike, so that results do not depend on the C library.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace filcabex {

// The broken-down local time of `seconds` since 1970-01-01 00:00:00 UTC, or
// nothing for a negative time or one the library cannot convert.
std::optional<std::tm> LocalTime(std::int64_t seconds);

// How far the local time `local` of the instant `seconds` lies ahead of
// UTC, in seconds (negative west of Greenwich).
std::int64_t UtcOffset(const std::tm& local, std::int64_t seconds);

// mktime: the broken-down local time (tm_isdst as given) as seconds since
// 1970, or nothing when the library cannot represent it.
std::optional<std::int64_t> MakeLocalTime(std::tm broken);

}  // namespace filcabex
