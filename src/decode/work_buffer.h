// The one buffer that receives every length-prefixed value of a run.
//
// It starts at 4096 bytes and only grows: when n bytes and a terminating
// zero do not fit, the old buffer is dropped (its content is not kept) and
// the capacity doubles as often as needed.
#pragma once

#include <cstddef>
#include <vector>

namespace filcabex {

class WorkBuffer {
 public:
  static constexpr std::size_t kInitialCapacity = 4096;

  WorkBuffer() : bytes_(kInitialCapacity) {}
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;

  // Room for n bytes and a zero byte after them.
  char* Reserve(std::size_t n) {
    if (n + 1 > bytes_.size()) {
      std::size_t capacity = bytes_.size();
      while (capacity < n + 1) capacity *= 2;
      bytes_ = std::vector<char>(capacity);
    }
    return bytes_.data();
  }

 private:
  std::vector<char> bytes_;
};

}  // namespace filcabex
