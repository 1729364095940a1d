// Sets the time zone of the process to a POSIX rule such as "UTC0" or
// "CET-1CEST,M3.5.0,M10.5.0/3", so that tests touching local time give the
// same results on any machine.
#pragma once

#include <cstdlib>
#include <ctime>

namespace filcabex {

// Whether the C runtime switches to summer time on the dates a rule names
// ("M3.5.0,M10.5.0/3": the last Sundays of March and October). The Windows
// runtime reads only the names and offsets of a rule and switches on the US
// dates whatever it says, as for "EST5EDT": a test that leans on other
// dates runs only where they are read (one whose times lie outside the
// weeks between the two switches runs everywhere).
#if defined(_WIN32)
inline constexpr bool kRuntimeReadsSwitchDates = false;
#else
inline constexpr bool kRuntimeReadsSwitchDates = true;
#endif

inline void SetTimeZone(const char* rule) {
#if defined(_WIN32)
  _putenv_s("TZ", rule);
  _tzset();
#else
  setenv("TZ", rule, 1);
  tzset();
#endif
}

}  // namespace filcabex
