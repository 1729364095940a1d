// The header value encoder on arbitrary bytes (the value ends at its first
// zero byte).
//
// Properties:
// - Without "=?" in the value: the output is printable ASCII except for the
//   ",\r\n\t" joins. Split at the joins, every piece is either a literal
//   entry or one "=?iso-8859-1?Q?...?=" word, a word only where the entry
//   holds a byte outside printable ASCII, with nothing in it that could end
//   the word or mean something in a header. Decoding the pieces and putting
//   a line break for each join gives the value with each run of CR, LF and
//   TAB as one line break.
// - With "=?": the bytes are kept; CR and LF appear only inside joins, and
//   with each join as a line break the output is the value with each run of
//   CR, LF and TAB that holds a CR or an LF as one line break (runs of TABs
//   alone stay as they are).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "mime/header_encoding.h"

namespace {

using namespace filcabex;

constexpr std::string_view kJoin = ",\r\n\t";
constexpr std::string_view kWordStart = "=?iso-8859-1?Q?";
constexpr std::string_view kWordEnd = "?=";

bool IsSeparator(char c) { return c == '\r' || c == '\n' || c == '\t'; }
bool IsPrintable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value with every run of separators replaced by '\n'; with
// `tabRunsStay`, a run of TABs alone is kept as it is.
std::string RunsAsBreaks(std::string_view value, bool tabRunsStay) {
  std::string text;
  std::size_t at = 0;
  while (at < value.size()) {
    if (!IsSeparator(value[at])) {
      text.push_back(value[at++]);
      continue;
    }
    const std::size_t start = at;
    bool breaksLine = false;
    for (; at < value.size() && IsSeparator(value[at]); ++at) breaksLine |= value[at] != '\t';
    if (tabRunsStay && !breaksLine) {
      text.append(value.substr(start, at - start));
    } else {
      text.push_back('\n');
    }
  }
  return text;
}

// Checks that CR and LF occur only inside joins and returns the output with
// each join replaced by '\n'.
std::string JoinsAsBreaks(std::string_view out) {
  std::string text;
  std::size_t at = 0;
  while (at < out.size()) {
    if (out.substr(at, kJoin.size()) == kJoin) {
      text.push_back('\n');
      at += kJoin.size();
      continue;
    }
    FUZZ_CHECK(out[at] != '\r' && out[at] != '\n', "line break outside a join");
    text.push_back(out[at++]);
  }
  return text;
}

bool IsEscapedInWord(unsigned char c) {
  return std::string_view("\"(),<=>?[]_{}").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string DecodePiece(std::string_view piece) {
  if (!piece.starts_with(kWordStart)) {
    for (const char c : piece) {
      FUZZ_CHECK(IsPrintable(static_cast<unsigned char>(c)), "raw byte in a literal entry");
    }
    return std::string(piece);
  }
  FUZZ_CHECK(piece.size() >= kWordStart.size() + kWordEnd.size() && piece.ends_with(kWordEnd),
             "encoded word not closed");
  const std::string_view inner =
      piece.substr(kWordStart.size(), piece.size() - kWordStart.size() - kWordEnd.size());
  std::string text;
  bool needed = false;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(inner[i]);
    if (c == '_') {
      text.push_back(' ');
    } else if (c == '=') {
      FUZZ_CHECK(i + 2 < inner.size(), "cut escape in a word");
      const int high = HexValue(inner[i + 1]);
      const int low = HexValue(inner[i + 2]);
      FUZZ_CHECK(high >= 0 && low >= 0, "bad escape in a word");
      const auto byte = static_cast<unsigned char>(high * 16 + low);
      FUZZ_CHECK(!(byte == 0x20 || (byte > 0x20 && byte < 0x7F && !IsEscapedInWord(byte))),
                 "needless escape in a word");
      text.push_back(static_cast<char>(byte));
      i += 2;
    } else {
      FUZZ_CHECK(c > 0x20 && c < 0x7F && !IsEscapedInWord(c), "character that ends or breaks a word");
      text.push_back(static_cast<char>(c));
    }
  }
  for (const char c : text) needed |= !IsPrintable(static_cast<unsigned char>(c));
  FUZZ_CHECK(needed, "encoded word for a printable entry");
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view value(reinterpret_cast<const char*>(data), size);
  value = value.substr(0, value.find('\0'));
  std::string out = "left over";
  EncodeHeaderValue(std::string_view(reinterpret_cast<const char*>(data), size), out);

  if (value.find("=?") != std::string_view::npos) {
    FUZZ_CHECK(JoinsAsBreaks(out) == RunsAsBreaks(value, true), "kept value changed");
    return 0;
  }

  std::string decoded;
  std::size_t at = 0;
  while (true) {
    const std::size_t join = out.find(kJoin, at);
    const std::string_view piece =
        std::string_view(out).substr(at, join == std::string::npos ? std::string::npos : join - at);
    FUZZ_CHECK(piece.find_first_of("\r\n\t") == std::string_view::npos, "separator outside a join");
    decoded += DecodePiece(piece);
    if (join == std::string::npos) break;
    decoded.push_back('\n');
    at = join + kJoin.size();
  }
  FUZZ_CHECK(decoded == RunsAsBreaks(value, false), "decoding differs from the value");
  return 0;
}
