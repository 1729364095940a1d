// Sets the time zone of the process to a POSIX rule such as "UTC0" or
// "CET-1CEST,M3.5.0,M10.5.0/3", so that tests touching local time give the
// same results on any machine.
#pragma once

#include <cstdlib>
#include <ctime>

namespace filcabex {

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
