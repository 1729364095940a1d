#include "render/quoted_printable.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/text.h"

namespace filcabex {
namespace {

// How each byte value behaves on a line. The order matters: up to the soft
// break limit, every kind up to kBlank is simply copied.
enum ByteKind : unsigned char {
  kPlain,     // written as itself
  kBlank,     // blank or TAB: written as itself, but a place where a long line may be cut
  kEscaped,   // written as "=" and two hex digits
  kLineMark,  // CR or LF: ends the line
};

constexpr std::array<unsigned char, 256> MakeByteKinds() {
  std::array<unsigned char, 256> kinds{};
  for (unsigned c = 0; c < 256; ++c) {
    unsigned char kind = kEscaped;
    if (c == '\r' || c == '\n') {
      kind = kLineMark;
    } else if (c == ' ' || c == '\t') {
      kind = kBlank;
    } else if (c >= 32 && c <= 126 && c != '=') {
      kind = kPlain;
    }
    kinds[c] = kind;
  }
  return kinds;
}

constexpr std::array<unsigned char, 256> kByteKinds = MakeByteKinds();

// A blank or TAB ends the line once more than this many characters stand on it.
constexpr std::size_t kSoftBreakAfter = 76;
// Any byte ends the line once more than this many characters stand on it.
constexpr std::size_t kForcedBreakAfter = 200;
// The longest line: up to 200 characters, one more byte placed (at most 3),
// then the forced end places one more encoded byte, "=" and CR LF.
constexpr std::size_t kLongestLine = kForcedBreakAfter + 3 + 3 + 1 + 2;
static_assert(kLongestLine == 209);

// Eight bytes at a time: whether any of them needs more than copying. Up to
// the soft break limit that is a byte below 0x20 (line marks, control bytes
// to escape; a TAB is merely sent the slow way), "=" and 0x7F up; past it a
// blank as well.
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
unsigned PlainPrefix(const unsigned char* p, unsigned lowest) {
  // The first byte in the lowest place, whatever the machine's byte order
  // (a single load where it is little-endian).
  std::uint64_t x = 0;
  for (int i = 7; i >= 0; --i) x = (x << 8) | p[i];
  const std::uint64_t marks = HasLess(x, lowest) | HasEqual(x, '=') | HasMore(x, 126);
  return marks == 0 ? 8 : static_cast<unsigned>(std::countr_zero(marks)) / 8;
}

char* PutEscaped(unsigned char c, char* to) {
  to[0] = '=';
  to[1] = HexDigit(c >> 4);
  to[2] = HexDigit(c);
  return to + 3;
}

char* PutByRule(unsigned char c, char* to) {
  if (kByteKinds[c] == kEscaped) return PutEscaped(c, to);
  *to = static_cast<char>(c);
  return to + 1;
}

// Readers strip white space before a line break, so a blank or TAB that
// would end up last before CR LF must be escaped to survive. An escape ends
// in a hex digit, so a blank in the last place is always a literal one.
char* ProtectTrailingBlank(char* line, char* end) {
  if (end == line) return end;
  const unsigned char last = static_cast<unsigned char>(end[-1]);
  if (last != ' ' && last != '\t') return end;
  return PutEscaped(last, end - 1);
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
  std::array<char, kLongestLine> buffer;
  char* const line = buffer.data();
  char* const softLimit = line + kSoftBreakAfter;
  char* const forcedLimit = line + kForcedBreakAfter;
  for (;;) {
    char* o = line;
    // Up to 76 characters on the line, a blank is an ordinary byte.
    while (o <= softLimit && p != end) {
      if (softLimit - o >= 7 && end - p >= 8) {
        const unsigned n = PlainPrefix(p, 0x20);
        std::memcpy(o, p, 8);  // the line has room; only n bytes count
        o += n;
        p += n;
        if (n == 8) continue;
      }
      const unsigned char c = *p;
      const unsigned char kind = kByteKinds[c];
      if (kind <= kBlank) {
        *o++ = static_cast<char>(c);
      } else if (kind == kEscaped) {
        o = PutEscaped(c, o);
      } else {
        break;
      }
      ++p;
    }
    // Past 76, the first blank or TAB ends the line, and past 200 any byte.
    if (o > softLimit) {
      while (o <= forcedLimit && p != end) {
        if (forcedLimit - o >= 7 && end - p >= 8) {
          const unsigned n = PlainPrefix(p, 0x21);
          std::memcpy(o, p, 8);
          o += n;
          p += n;
          if (n == 8) continue;
        }
        const unsigned char c = *p;
        const unsigned char kind = kByteKinds[c];
        if (kind == kPlain) {
          *o++ = static_cast<char>(c);
        } else if (kind == kEscaped) {
          o = PutEscaped(c, o);
        } else {
          break;
        }
        ++p;
      }
    }
    if (p == end) {
      FlushLine(line, ProtectTrailingBlank(line, o), out);
      return;
    }
    const unsigned char c = *p++;
    const unsigned char kind = kByteKinds[c];
    if (kind == kLineMark) {
      if (c == '\r' && p != end && *p == '\n') ++p;
      o = ProtectTrailingBlank(line, o);
    } else if (kind == kBlank) {
      // Only past 76 characters does a blank stop the loops above.
      if (p != end && *p == '\r') {
        // The blank ends a hard line after all: escape it and take the
        // line break along.
        ++p;
        if (p != end && *p == '\n') ++p;
        o = PutEscaped(c, o);
      } else {
        *o++ = static_cast<char>(c);
        *o++ = '=';
      }
    } else {
      // Past 200 characters: the byte still goes on this line.
      o = PutByRule(c, o);
      *o++ = '=';
    }
    FlushLine(line, o, out);
  }
}

}  // namespace filcabex
