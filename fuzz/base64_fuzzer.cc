// The base64 writer on arbitrary bytes.
//
// Properties: the output is 4 * ceil(n / 3) + 2 * ceil(n / 57) bytes; it is
// lines of 76 alphabet characters (the last one shorter, padded with "=" to
// whole groups of four), each closed by CR LF; it arrives in writes of 1014
// bytes (13 lines) and one last write; and it decodes back to the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_io.h"
#include "fuzz_check.h"
#include "render/base64.h"

namespace {

using namespace filcabex;

class WriteRecorder final : public ByteSink {
 public:
  void Write(std::string_view bytes) override { writes.emplace_back(bytes); }
  using ByteSink::Write;
  bool Close() override { return true; }
  std::vector<std::string> writes;
};

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Decode(std::string_view encoded) {
  std::string bytes;
  std::size_t at = 0;
  bool padded = false;
  while (at < encoded.size()) {
    const std::size_t end = encoded.find("\r\n", at);
    FUZZ_CHECK(end != std::string_view::npos, "line without CR LF");
    const std::string_view line = encoded.substr(at, end - at);
    at = end + 2;
    FUZZ_CHECK(!padded, "line after the padded one");
    FUZZ_CHECK(!line.empty() && line.size() % 4 == 0 && line.size() <= 76, "bad line length");
    FUZZ_CHECK(line.size() == 76 || at == encoded.size(), "short line before the last");
    for (std::size_t g = 0; g < line.size(); g += 4) {
      std::uint32_t group = 0;
      int pad = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        const char c = line[g + k];
        std::size_t value = 0;
        if (c == '=') {
          FUZZ_CHECK(k >= 2 && g + 4 == line.size(), "padding inside the line");
          ++pad;
        } else {
          FUZZ_CHECK(pad == 0, "character after padding");
          value = kAlphabet.find(c);
          FUZZ_CHECK(value != std::string_view::npos, "character outside the alphabet");
        }
        group = (group << 6) | static_cast<std::uint32_t>(value);
      }
      if (pad > 0) padded = true;
      bytes.push_back(static_cast<char>(group >> 16));
      if (pad < 2) bytes.push_back(static_cast<char>((group >> 8) & 0xFF));
      if (pad < 1) bytes.push_back(static_cast<char>(group & 0xFF));
      // Unused bits of a padded group are zero in the canonical form.
      if (pad == 2) FUZZ_CHECK((group & 0xFFFF) == 0, "bits after the last byte");
      if (pad == 1) FUZZ_CHECK((group & 0xFF) == 0, "bits after the last byte");
    }
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  WriteRecorder sink;
  WriteBase64(input, sink);

  std::string all;
  for (const std::string& w : sink.writes) all += w;
  const std::size_t expected = 4 * ((size + 2) / 3) + 2 * ((size + 56) / 57);
  FUZZ_CHECK(all.size() == expected, "output of " + std::to_string(all.size()) + " bytes, not " +
                                         std::to_string(expected));

  const std::size_t writes = size == 0 ? 0 : (size - 1) / 741 + 1;
  FUZZ_CHECK(sink.writes.size() == writes, "wrong number of writes");
  for (std::size_t i = 0; i + 1 < sink.writes.size(); ++i) {
    FUZZ_CHECK(sink.writes[i].size() == 1014, "block write of " + std::to_string(sink.writes[i].size()));
  }

  FUZZ_CHECK(Decode(all) == input, "decoding differs from the input");
  return 0;
}
