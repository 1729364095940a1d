#include "render/quoted_printable.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/text.h"

namespace filcabex {
namespace {

// How each byte value behaves on a line.
enum ByteKind : unsigned char {
  kPlain,     // written as itself (a blank or TAB too, but for the last place of a hard line)
  kEscaped,   // written as "=" and two hex digits
  kLineMark,  // CR or LF: ends the line
};

constexpr std::array<unsigned char, 256> MakeByteKinds() {
  std::array<unsigned char, 256> kinds{};
  for (unsigned c = 0; c < 256; ++c) {
    unsigned char kind = kEscaped;
    if (c == '\r' || c == '\n') {
      kind = kLineMark;
    } else if (c == '\t' || (c >= 32 && c <= 126 && c != '=')) {
      kind = kPlain;
    }
    kinds[c] = kind;
  }
  return kinds;
}

constexpr std::array<unsigned char, 256> kByteKinds = MakeByteKinds();

// The longest output line, CR LF aside; a line cut by a soft break holds at
// most one character less before its "=".
constexpr std::size_t kLongestLine = 76;
constexpr std::size_t kLongestCutLine = 75;

// Eight bytes at a time: whether any of them needs more than copying: a
// byte below 0x20 (line marks, control bytes to escape; a TAB is merely sent
// the slow way), "=" and 0x7F up.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

constexpr std::uint64_t HasLess(std::uint64_t x, unsigned n) { return (x - kOnes * n) & ~x & kHighs; }
constexpr std::uint64_t HasMore(std::uint64_t x, unsigned n) {
  return ((x + kOnes * (127 - n)) | x) & kHighs;
}
constexpr std::uint64_t HasEqual(std::uint64_t x, unsigned n) { return HasLess(x ^ (kOnes * n), 1); }

// How many of the eight bytes at p, from the first, are copied as they are.
// The tests are exact for the first byte that needs more (their false hits
// only ever come after a true one), so the lowest marked byte is that byte.
unsigned PlainPrefix(const unsigned char* p) {
  // The first byte in the lowest place, whatever the machine's byte order
  // (a single load where it is little-endian).
  std::uint64_t x = 0;
  for (int i = 7; i >= 0; --i) x = (x << 8) | p[i];
  const std::uint64_t marks = HasLess(x, 0x20) | HasEqual(x, '=') | HasMore(x, 126);
  return marks == 0 ? 8 : static_cast<unsigned>(std::countr_zero(marks)) / 8;
}

bool EndsInBlank(const char* line, const char* end) {
  return end != line && (end[-1] == ' ' || end[-1] == '\t');
}

void FlushLine(const char* line, char* end, ByteSink& out) {
  end[0] = '\r';
  end[1] = '\n';
  out.Write(std::string_view(line, static_cast<std::size_t>(end + 2 - line)));
}

}  // namespace

void WriteQuotedPrintable(std::string_view text, ByteSink& out) {
  text = UpToZero(text);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  // The line is built through a local pointer: kept in a member, its
  // position would be reloaded after every byte stored.
  std::array<char, kLongestLine + 2> buffer;
  char* const line = buffer.data();
  char* const limit = line + kLongestLine;
  for (;;) {
    char* o = line;
    // Whole encoded bytes, as many as fit in the longest line, unless the
    // hard line ends first.
    while (p != end) {
      if (limit - o >= 8 && end - p >= 8) {
        const unsigned n = PlainPrefix(p);
        std::memcpy(o, p, 8);  // the line has room; only n bytes count
        o += n;
        p += n;
        if (n == 8) continue;
      }
      const unsigned char c = *p;
      const unsigned char kind = kByteKinds[c];
      if (kind == kLineMark) break;
      if (kind == kPlain) {
        if (o == limit) break;
        *o++ = static_cast<char>(c);
      } else {
        if (limit - o < 3) break;
        o = PutHexEscape('=', c, o);
      }
      ++p;
    }
    const bool hardEnd = p == end || kByteKinds[*p] == kLineMark;
    // The rest of the hard line fits, a last blank escaped: the line ends
    // with the hard line.
    if (hardEnd && (!EndsInBlank(line, o) || limit - o >= 2)) {
      if (EndsInBlank(line, o)) o = PutHexEscape('=', static_cast<unsigned char>(o[-1]), o - 1);
      FlushLine(line, o, out);
      if (p == end) return;
      if (*p++ == '\r' && p != end && *p == '\n') ++p;
      continue;
    }
    // The rest is longer: cut after the bytes that fit in one character
    // less, for the "=". An escape is the only place an "=" can stand.
    if (o - line > static_cast<std::ptrdiff_t>(kLongestCutLine)) {
      o -= o[-3] == '=' ? 3 : 1;
      --p;
    }
    *o++ = '=';
    FlushLine(line, o, out);
  }
}

}  // namespace filcabex
