// A sink that keeps every write as it came, for tests and fuzzers that check
// how a writer cuts its output as well as what it writes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_io.h"

namespace filcabex {

class RecordingSink final : public ByteSink {
 public:
  void Write(std::string_view bytes) override { writes.emplace_back(bytes); }
  using ByteSink::Write;
  FileStatus Close() override { return {}; }

  std::string Joined() const {
    std::string all;
    for (const std::string& w : writes) all += w;
    return all;
  }
  std::vector<std::size_t> Sizes() const {
    std::vector<std::size_t> sizes;
    for (const std::string& w : writes) sizes.push_back(w.size());
    return sizes;
  }

  std::vector<std::string> writes;
};

}  // namespace filcabex
