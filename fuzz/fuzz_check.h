// Property checks for the fuzz targets.
//
// FUZZ_CHECK(condition, what) prints `what` and the failed condition to
// stderr and aborts when the condition is false, so that libFuzzer records
// the input as a crash. It is independent of NDEBUG: the fuzz build may be
// optimized, and a property must never be compiled away.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace filcabex::fuzz {

[[noreturn]] inline void CheckFailed(const char* condition, std::string_view what, const char* file,
                                     int line) {
  std::fprintf(stderr, "%s:%d: property violated: %.*s (%s)\n", file, line,
               static_cast<int>(what.size()), what.data(), condition);
  std::abort();
}

}  // namespace filcabex::fuzz

#define FUZZ_CHECK(condition, what)                                            \
  do {                                                                         \
    if (!(condition)) ::filcabex::fuzz::CheckFailed(#condition, (what), __FILE__, __LINE__); \
  } while (false)
