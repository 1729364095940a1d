#include "common/text.h"

namespace filcabex {

bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view pattern) {
  if (at > text.size() || text.size() - at < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (LowerAscii(static_cast<unsigned char>(text[at + i])) !=
        LowerAscii(static_cast<unsigned char>(pattern[i]))) {
      return false;
    }
  }
  return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithNoCase(a, 0, b);
}

std::size_t FindNoCase(std::string_view text, std::string_view pattern, std::size_t from) {
  if (pattern.empty()) return kNotFound;
  const unsigned char first = LowerAscii(static_cast<unsigned char>(pattern[0]));
  for (std::size_t at = from; at < text.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == 0) return kNotFound;
    if (LowerAscii(c) != first) continue;
    // A match may not run over a zero byte; StartsWithNoCase sees the zero
    // as an ordinary byte, which never equals a pattern byte (patterns hold
    // no zero bytes).
    if (StartsWithNoCase(text, at, pattern)) return at;
  }
  return kNotFound;
}

std::string_view UpToZero(std::string_view text) {
  const std::size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

void HexInPlace(std::span<char> buffer, std::size_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (n > (buffer.size() - 1) / 2 || buffer.empty()) return;
  buffer[2 * n] = '\0';
  for (std::size_t i = n; i-- > 0;) {
    const unsigned char byte = static_cast<unsigned char>(buffer[i]);
    buffer[2 * i + 1] = kDigits[byte & 0x0F];
    buffer[2 * i] = kDigits[byte >> 4];
  }
}

std::string HexText(std::string_view bytes) {
  std::string text(bytes);
  text.resize(2 * bytes.size() + 1);
  HexInPlace(std::span<char>(text.data(), text.size()), bytes.size());
  text.resize(2 * bytes.size());
  return text;
}

}  // namespace filcabex
