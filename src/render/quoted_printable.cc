#include "render/quoted_printable.h"

#include <array>
#include <cstddef>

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
constexpr char kHexDigits[] = "0123456789ABCDEF";

// A blank or TAB ends the line once more than this many characters stand on it.
constexpr std::size_t kSoftBreakAfter = 76;
// Any byte ends the line once more than this many characters stand on it.
constexpr std::size_t kForcedBreakAfter = 200;
// The longest line: up to 200 characters, one more byte placed (at most 3),
// then the forced end places one more encoded byte, "=" and CR LF.
constexpr std::size_t kLongestLine = kForcedBreakAfter + 3 + 3 + 1 + 2;
static_assert(kLongestLine == 209);

char* PutEscaped(unsigned char c, char* to) {
  to[0] = '=';
  to[1] = kHexDigits[c >> 4];
  to[2] = kHexDigits[c & 0x0F];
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
