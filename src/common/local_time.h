// The machine's local time, as the converter uses it for send times, file
// names and Date lines. Times before 1970 have no local time here, on every
// platform alike, so that results do not depend on the C library. Also
// tells whether TZ names a zone the C library does not know, which it
// silently reads as UTC.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Whether `rule` begins as a POSIX time zone rule that the C library reads
// on its own, without a zone file: a name of three or more letters (or
// "<...>" quoted) and an offset from UTC ("UTC0", "EST5EDT",
// "CET-1CEST,M3.5.0,M10.5.0/3", "<+0330>-3:30"). Like the library, it
// looks no further than the offset: what follows changes the summer time,
// never whether the zone is known.
bool IsPosixTimeZoneRule(std::string_view rule);

// Whether `rule` is a TZ that the Windows runtime reads as it is meant:
// a name of exactly three letters and an offset from UTC ("UTC0",
// "EST5EDT", "CET-1CEST"); what follows the offset only names the summer
// time, whose dates the runtime takes from the United States for every
// rule. Anything else (a zone name such as "Europe/Berlin", a name of four
// letters, a quoted name) it reads as UTC or with a wrong offset.
bool IsWindowsTimeZoneRule(std::string_view rule);

// The value of TZ when it names no zone that the C library can read, or
// nothing: TZ unset or empty (the system's zone, UTC), a POSIX rule, or
// the name of a zone file (after an optional ":"; a file starting with
// "TZif") under one of `zoneDirectories`, or an absolute path to one.
std::optional<std::string> UnknownTimeZone(
    std::optional<std::string_view> tz, const std::vector<std::filesystem::path>& zoneDirectories);

// UnknownTimeZone for this process's TZ, with the directories where the C
// library looks for zone files (TZDIR first), where the library is known
// to read TZ so (Linux); on Windows, a TZ set to what IsWindowsTimeZoneRule
// refuses; elsewhere always nothing.
std::optional<std::string> UnknownLocalTimeZone();

}  // namespace filcabex
