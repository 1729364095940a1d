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
#include "support/transfer_decoding.h"
#include "support/recording_sink.h"

namespace {

using namespace filcabex;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  RecordingSink sink;
  WriteBase64(input, sink);

  const std::string all = sink.Joined();
  const std::size_t expected = 4 * ((size + 2) / 3) + 2 * ((size + 56) / 57);
  FUZZ_CHECK(all.size() == expected, "output of " + std::to_string(all.size()) + " bytes, not " +
                                         std::to_string(expected));

  const std::size_t writes = size == 0 ? 0 : (size - 1) / 741 + 1;
  FUZZ_CHECK(sink.writes.size() == writes, "wrong number of writes");
  for (std::size_t i = 0; i + 1 < sink.writes.size(); ++i) {
    FUZZ_CHECK(sink.writes[i].size() == 1014, "block write of " + std::to_string(sink.writes[i].size()));
  }

  const Decoded decoded = DecodeBase64Lines(all);
  FUZZ_CHECK(decoded.Ok(), decoded.error);
  FUZZ_CHECK(decoded.bytes == input, "decoding differs from the input");
  return 0;
}
