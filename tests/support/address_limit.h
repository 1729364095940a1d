// Measures a piece of code under a limit of address space, in a fresh copy
// of the test program started for the one test.
//
// A test that measures calls RunInFreshProcess with its own name and what
// the copy is to measure; the copy runs the same test, finds that in
// LimitedRun(), and measures by RunUnderAddressLimit, which ends the copy.
// The test program itself is never limited: it reads the copy's end
// (FreshRun) and skips where the copy could not measure.
//
// Why a fresh copy and not a mere fork of the running program: a fork
// inherits the heap of every test that ran before it in the same process,
// free space included, and the allocator hands that space out again
// without mapping more, so a limit set at "mapped now + allowance" then
// lets through an allocation of up to allowance + that free space (run
// whole, the test program had megabytes of it, 8.7 MB in one run, and the
// check that the limit bites failed in most runs). A fresh program has
// mapped only its own start-up when it measures.
//
// Linux only, and not under a sanitizer whose shadow memory reserves
// terabytes of address space up front: AddressLimitUnsupported says why
// not elsewhere.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace filcabex {

// Why address-space limits cannot be measured by this build on this
// system, or null where they can.
const char* AddressLimitUnsupported();

// In the fresh copy: what it is to measure (the `what` of
// RunInFreshProcess); in the test program itself: nothing.
std::optional<std::string> LimitedRun();

// In the fresh copy: runs `body` with at most `allowance` bytes of address
// space beyond what is mapped now, and ends the process with what `body`
// returns. The limit is on address space (RLIMIT_AS), so the baseline is
// the total mapping (/proc/self/statm), read right before the limit is
// set; a resident peak would leave out pages mapped but never touched and
// could lie below what is already mapped.
[[noreturn]] void RunUnderAddressLimit(std::uint64_t allowance, const std::function<int()>& body);

// In the fresh copy: ends it when its input (a file named by `what`) could
// not be read.
[[noreturn]] void EndLimitedRunWithoutInput();

// How a fresh copy ended.
class FreshRun {
 public:
  explicit FreshRun(int waitStatus) : status_(waitStatus) {}
  // The copy could not measure here at all: it could not be started, or
  // the system gave no mapping or took no limit.
  bool CannotMeasure() const;
  // What the measured code returned, or nothing when the copy did not
  // measure.
  std::optional<int> MeasuredCode() const;
  // The end in words, for a failure or a skip.
  std::string Describe() const;

 private:
  int status_;  // as from waitpid, or -1 when the fork or the wait failed
};

// Runs the test `testName` ("Suite.Name") once more in a fresh copy of this
// program, with `what` for its LimitedRun(); the copy's standard output
// (the test runner's) goes nowhere.
FreshRun RunInFreshProcess(const std::string& testName, const std::string& what);

}  // namespace filcabex
