// What the signals that ask the program to stop mean, one after the other.
//
// The first asks the run to stop. A supervisor such as `timeout -s INT`
// signals the program and its process group, so the program gets two of
// the same signal at once: signals of the same kind within one second of
// the first are the same request. Any other (another kind, or the same
// kind later) means that the person or the supervisor wants the program
// to end at once, without waiting for the run to clean up.
//
// The platform code of driver/main.cc feeds it from the one place that
// takes the signals; it is not thread-safe, and it is no signal handler.
#pragma once

#include <chrono>

namespace filcabex {

class Interrupts final {
 public:
  enum class Meaning {
    kStop,    // the first: stop the run, keep what is complete
    kSame,    // part of the first request: nothing more to do
    kEndNow,  // end the program at once
  };

  // How long after the first a signal of its kind is still part of it.
  static constexpr std::chrono::milliseconds kSameRequest{1000};

  Meaning Take(int signal, std::chrono::steady_clock::time_point at) {
    if (first_ == 0) {
      first_ = signal;
      firstAt_ = at;
      return Meaning::kStop;
    }
    return signal == first_ && at - firstAt_ <= kSameRequest ? Meaning::kSame : Meaning::kEndNow;
  }

 private:
  int first_ = 0;  // the first signal; 0 while none came
  std::chrono::steady_clock::time_point firstAt_;
};

}  // namespace filcabex
