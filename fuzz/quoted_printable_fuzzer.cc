// The quoted-printable writer on arbitrary bytes.
//
// Properties:
// - every Write is exactly one output line: CR LF at its end and no other
//   CR or LF;
// - the lines keep the limits of RFC 2045 and cut no earlier than they
//   must: at most 76 characters before the CR LF, only printable ASCII and
//   TAB, no blank or TAB last before a hard line end (readers would strip
//   it), "=" only in escapes and as a soft break, and a line cut by a soft
//   break only where the next encoded byte would not fit in 75 characters
//   (DecodeQuotedPrintableLines checks all of these);
// - decoding gives the text back (up to its first zero byte) with every
//   line mark (CR LF, a lone CR, a lone LF) as one line break. Decoding
//   drops soft breaks, turns escapes into their bytes and each hard line end
//   into a line break; the CR LF closing the last line only ends the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/byte_io.h"
#include "fuzz_check.h"
#include "render/quoted_printable.h"
#include "support/recording_sink.h"
#include "support/transfer_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace filcabex;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  RecordingSink sink;
  WriteQuotedPrintable(input, sink);
  for (const std::string& written : sink.writes) {
    FUZZ_CHECK(written.size() >= 2 && written.compare(written.size() - 2, 2, "\r\n") == 0,
               "write without CR LF at its end");
    FUZZ_CHECK(written.find_first_of("\r\n") == written.size() - 2, "write of more than one line");
  }
  const Decoded decoded = DecodeQuotedPrintableLines(sink.Joined());
  FUZZ_CHECK(decoded.Ok(), decoded.error);
  FUZZ_CHECK(decoded.bytes == WithLineBreaks(input), "decoding differs from the text");
  return 0;
}
