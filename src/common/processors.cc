/*
 * Counts the processors in this process's affinity mask and falls back to the machine's count when
 * that yields none.
 */
#include "common/processors.h"

#include <thread>

#if defined(_WIN32)
#include "common/windows_api.h"
#elif defined(__linux__)
#include <sched.h>
#endif

namespace filcabex {

unsigned UsableProcessors() {
  unsigned count = 0;
#if defined(_WIN32)
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0) {
    // Each round clears the lowest set bit, so a mask of binary 1011 takes three rounds.
    for (; process != 0; process &= process - 1) ++count;
  }
#elif defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = static_cast<unsigned>(CPU_COUNT(&set));
#endif
  if (count == 0) count = std::thread::hardware_concurrency();
  // hardware_concurrency may itself return 0.
  return count == 0 ? 1 : count;
}

}  // namespace filcabex
