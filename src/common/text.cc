#include "common/text.h"

#include <cstdint>
#include <cstring>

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

std::string LowerAsciiText(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = static_cast<char>(LowerAscii(static_cast<unsigned char>(c)));
  return folded;
}

std::size_t FindNoCase(std::string_view text, std::string_view pattern, std::size_t from) {
  if (pattern.empty() || from >= text.size()) return kNotFound;
  const unsigned char first = static_cast<unsigned char>(pattern[0]);
  const unsigned char lower = LowerAscii(first);
  const bool letter = lower >= 'a' && lower <= 'z';
  const unsigned char second =
      pattern.size() > 1 ? LowerAscii(static_cast<unsigned char>(pattern[1])) : 0;
  const char* const base = text.data();
  const std::size_t size = text.size();
  // Candidates for the first byte are found with memchr (both cases for a
  // letter); the text up to a candidate is checked for a zero byte, which
  // ends it, only once.
  std::size_t clearTo = from;  // no zero byte in [from, clearTo)
  std::size_t at = from;
  while (at < size) {
    const char* hit = static_cast<const char*>(std::memchr(base + at, static_cast<char>(lower), size - at));
    if (letter) {
      const char upper = static_cast<char>(lower - ('a' - 'A'));
      const std::size_t limit = hit == nullptr ? size - at : static_cast<std::size_t>(hit - (base + at));
      const char* other = static_cast<const char*>(std::memchr(base + at, upper, limit));
      if (other != nullptr) hit = other;
    }
    const std::size_t candidate = hit == nullptr ? size : static_cast<std::size_t>(hit - base);
    if (candidate > clearTo) {
      if (std::memchr(base + clearTo, '\0', candidate - clearTo) != nullptr) return kNotFound;
      clearTo = candidate;
    }
    if (hit == nullptr) return kNotFound;
    // A match may not run over a zero byte; StartsWithNoCase sees the zero
    // as an ordinary byte, which never equals a pattern byte (patterns hold
    // no zero bytes). The second byte is looked at first: it tells most
    // candidates apart (the many tags of an HTML text, for a '<' pattern).
    if ((pattern.size() == 1 ||
         (candidate + 1 < size &&
          LowerAscii(static_cast<unsigned char>(base[candidate + 1])) == second)) &&
        StartsWithNoCase(text, candidate, pattern)) {
      return candidate;
    }
    at = candidate + 1;
  }
  return kNotFound;
}

std::int32_t ReadDecimal(std::string_view text, bool skipSpace) {
  std::size_t i = 0;
  if (skipSpace) {
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  constexpr std::int64_t kCap = std::int64_t{1} << 32;  // beyond either end of the range
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (magnitude < kCap) magnitude = magnitude * 10 + (text[i] - '0');
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

std::string_view UpToZero(std::string_view text) {
  const std::size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

void HexInPlace(std::span<char> buffer, std::size_t n) {
  if (n > (buffer.size() - 1) / 2 || buffer.empty()) return;
  buffer[2 * n] = '\0';
  for (std::size_t i = n; i-- > 0;) {
    const unsigned char byte = static_cast<unsigned char>(buffer[i]);
    buffer[2 * i + 1] = HexDigit(byte);
    buffer[2 * i] = HexDigit(byte >> 4);
  }
}

std::string HexText(std::string_view bytes) {
  std::string text(bytes);
  text.resize(2 * bytes.size() + 1);
  HexInPlace(std::span<char>(text.data(), text.size()), bytes.size());
  text.resize(2 * bytes.size());
  return text;
}

char32_t Windows1252Character(unsigned char c) {
  static constexpr char16_t kFrom0x80[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 0x88
      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 0x98
  };
  return c >= 0x80 && c < 0xA0 ? kFrom0x80[c - 0x80] : c;
}

std::optional<unsigned char> StoreTextByte(char32_t character) {
  if (character <= 0xFF) return static_cast<unsigned char>(character);
  for (unsigned b = 0x80; b < 0xA0; ++b) {
    if (Windows1252Character(static_cast<unsigned char>(b)) == character) return static_cast<unsigned char>(b);
  }
  return std::nullopt;
}

void AppendUtf8(char32_t character, std::string& out) {
  if (character < 0x80) {
    out.push_back(static_cast<char>(character));
    return;
  }
  if (character < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (character >> 6)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (character >> 12)));
    out.push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
  }
  out.push_back(static_cast<char>(0x80 | (character & 0x3F)));
}

namespace {

bool HoldsWindows1252Only(std::string_view text) {
  // Eight bytes none of which lies in 0x80-0x9F are passed at once: such a
  // byte is one whose top three bits are 100, so the word that keeps only
  // those bits, flipped at the top, holds a zero byte exactly where one is.
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  constexpr std::uint64_t kTopThree = 0xE0E0E0E0E0E0E0E0u;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text.size() - at >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + at, sizeof word);
      const std::uint64_t marks = (word & kTopThree) ^ kHighBits;
      if (((marks - kOnes) & ~marks & kHighBits) == 0) {
        at += 8;
        continue;
      }
    }
    if (IsWindows1252Only(static_cast<unsigned char>(text[at]))) return true;
    ++at;
  }
  return false;
}

}  // namespace

std::string_view CharsetOf(std::string_view text) {
  return HoldsWindows1252Only(text) ? "windows-1252" : "iso-8859-1";
}

std::string_view PartCharsetOf(std::string_view text) {
  return HoldsWindows1252Only(text) ? "windows-1252" : "ISO-8859-1";
}

}  // namespace filcabex
