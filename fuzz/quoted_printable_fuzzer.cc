// The quoted-printable writer on arbitrary bytes.
//
// Properties:
// - every Write is exactly one output line: CR LF at its end and no other
//   CR or LF; at most 209 bytes with the CR LF; only printable ASCII and
//   TAB; no blank or TAB last (readers would strip it); a soft break only
//   past 76 characters (the blank and the "=" come on top: 79 at least);
// - decoding gives the text back (up to its first zero byte) with every
//   line mark (CR LF, a lone CR, a lone LF) as one line break. Decoding
//   drops soft breaks, turns escapes into their bytes and each hard line end
//   into a line break; the CR LF closing the last line only ends the text.
//   This also covers the writer's own turns: a blank that is cut at and
//   then meets the text's end or an LF gives " =" and an empty line, one
//   that meets a CR takes the line mark along as "=20" CR LF.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_io.h"
#include "fuzz_check.h"
#include "render/quoted_printable.h"
#include "support/transfer_decoding.h"
#include "support/recording_sink.h"

namespace {

using namespace filcabex;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}


// Checks the form of each line and decodes them all.
std::string CheckAndDecode(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& written : lines) {
    FUZZ_CHECK(written.size() >= 2 && written.size() <= 209, "line of " + std::to_string(written.size()));
    FUZZ_CHECK(written.compare(written.size() - 2, 2, "\r\n") == 0, "write without CR LF at its end");
    std::string_view line = std::string_view(written).substr(0, written.size() - 2);
    for (const char c : line) {
      const unsigned char u = static_cast<unsigned char>(c);
      FUZZ_CHECK(u == '\t' || (u >= 32 && u <= 126), "raw byte " + std::to_string(u));
    }
    if (!line.empty()) {
      FUZZ_CHECK(line.back() != ' ' && line.back() != '\t', "blank before CR LF");
    }
    const bool soft = !line.empty() && line.back() == '=';
    if (soft) {
      FUZZ_CHECK(line.size() >= 79, "soft break after " + std::to_string(line.size() - 1));
      line.remove_suffix(1);
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '=') {
        text.push_back(line[i]);
        continue;
      }
      FUZZ_CHECK(i + 2 < line.size(), "cut escape");
      const int high = HexValue(line[i + 1]);
      const int low = HexValue(line[i + 2]);
      FUZZ_CHECK(high >= 0 && low >= 0, "bad escape");
      text.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    }
    if (!soft) text.push_back('\n');
  }
  FUZZ_CHECK(!text.empty() && text.back() == '\n', "last line not closed by a hard line end");
  text.pop_back();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  RecordingSink sink;
  WriteQuotedPrintable(input, sink);
  FUZZ_CHECK(CheckAndDecode(sink.writes) == WithLineBreaks(input), "decoding differs from the text");
  return 0;
}
