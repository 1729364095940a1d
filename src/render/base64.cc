#include "render/base64.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The processor's byte shuffles encode twelve bytes at a time where the
// compiler can target them; the portable code does everything elsewhere.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define FILCABEX_BASE64_SSSE3 1
#include <immintrin.h>
#else
#define FILCABEX_BASE64_SSSE3 0
#endif

namespace filcabex {
namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::size_t kLineInput = 57;  // 19 groups of three
constexpr std::size_t kLineOutput = 76 + 2;
constexpr std::size_t kBlockLines = 13;
constexpr std::size_t kBlockInput = kLineInput * kBlockLines;    // 741
constexpr std::size_t kBlockOutput = kLineOutput * kBlockLines;  // 1014
static_assert(kBlockInput == 741 && kBlockOutput == 1014);

// Every 12-bit value as its two characters, so that a group of three bytes
// takes two look-ups instead of four.
constexpr std::array<char, 2 * 4096> MakePairs() {
  std::array<char, 2 * 4096> pairs{};
  for (std::size_t v = 0; v < 4096; ++v) {
    pairs[2 * v] = kAlphabet[v >> 6];
    pairs[2 * v + 1] = kAlphabet[v & 0x3F];
  }
  return pairs;
}

constexpr std::array<char, 2 * 4096> kPairs = MakePairs();

std::uint32_t Group(const unsigned char* in) {
  return (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | std::uint32_t{in[2]};
}

char* PutGroup(std::uint32_t group, char* to) {
  const char* high = &kPairs[2 * ((group >> 12) & 0xFFF)];
  const char* low = &kPairs[2 * (group & 0xFFF)];
  to[0] = high[0];
  to[1] = high[1];
  to[2] = low[0];
  to[3] = low[1];
  return to + 4;
}

char* PutLineEnd(char* to) {
  to[0] = '\r';
  to[1] = '\n';
  return to + 2;
}

// Six bytes at once from one eight-byte load, first byte highest (a single
// byte-swapped load on most machines); the two bytes after them are read,
// not used, so at least eight bytes must be there.
char* PutSix(const unsigned char* in, char* to) {
  std::uint64_t x;
#if (defined(__GNUC__) || defined(__clang__)) && defined(__BYTE_ORDER__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(&x, in, sizeof x);
  x = __builtin_bswap64(x);
#else
  x = 0;
  for (int i = 0; i < 8; ++i) x = (x << 8) | in[i];
#endif
  std::memcpy(to, &kPairs[2 * ((x >> 52) & 0xFFF)], 2);
  std::memcpy(to + 2, &kPairs[2 * ((x >> 40) & 0xFFF)], 2);
  std::memcpy(to + 4, &kPairs[2 * ((x >> 28) & 0xFFF)], 2);
  std::memcpy(to + 6, &kPairs[2 * ((x >> 16) & 0xFFF)], 2);
  return to + 8;
}

// 57 bytes: nine times six (the last load ends at byte 56), then three.
char* PutFullLinePortable(const unsigned char* in, char* to) {
  for (std::size_t six = 0; six < 9; ++six) {
    to = PutSix(in, to);
    in += 6;
  }
  to = PutGroup(Group(in), to);
  return PutLineEnd(to);
}

#if FILCABEX_BASE64_SSSE3
// Twelve bytes become sixteen characters in one go: the bytes are spread
// (by `spread`, from the sixteen loaded) so that each 32-bit lane holds one
// group of three, the four 6-bit values of each lane are moved into bytes
// of their own by two multiplications, and the values become characters by
// adding the offset of their range of the alphabet, looked up by a byte
// shuffle.
__attribute__((target("ssse3"))) void PutTwelve(const unsigned char* in, __m128i spread, char* to) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  bytes = _mm_shuffle_epi8(bytes, spread);
  const __m128i high = _mm_mulhi_epu16(_mm_and_si128(bytes, _mm_set1_epi32(0x0fc0fc00)),
                                       _mm_set1_epi32(0x04000040));
  const __m128i low = _mm_mullo_epi16(_mm_and_si128(bytes, _mm_set1_epi32(0x003f03f0)),
                                      _mm_set1_epi32(0x01000010));
  const __m128i values = _mm_or_si128(high, low);
  // 0..25 -> 13, 26..51 -> 0, 52..61 -> 1..10, 62 -> 11, 63 -> 12.
  __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));
  const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), values);
  range = _mm_or_si128(range, _mm_and_si128(upper, _mm_set1_epi8(13)));
  const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                        '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62,
                                        '/' - 63, 'A', 0, 0);
  const __m128i chars = _mm_add_epi8(_mm_shuffle_epi8(offsets, range), values);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), chars);
}

// 57 bytes: four times twelve, then the last twelve (bytes 45 to 56, taken
// from a load that ends at byte 56), whose first group the fourth step has
// written already, with the same characters.
__attribute__((target("ssse3"))) char* PutFullLineSsse3(const unsigned char* in, char* to) {
  const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
  const __m128i spreadLast = _mm_set_epi8(14, 15, 13, 14, 11, 12, 10, 11, 8, 9, 7, 8, 5, 6, 4, 5);
  PutTwelve(in, spread, to);
  PutTwelve(in + 12, spread, to + 16);
  PutTwelve(in + 24, spread, to + 32);
  PutTwelve(in + 36, spread, to + 48);
  PutTwelve(in + 41, spreadLast, to + 60);
  return PutLineEnd(to + 76);
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

using LineEncoder = char* (*)(const unsigned char*, char*);

LineEncoder FullLineEncoder(bool portable) {
#if FILCABEX_BASE64_SSSE3
  if (!portable && HasSsse3()) return PutFullLineSsse3;
#endif
  (void)portable;
  return PutFullLinePortable;
}

// Encodes 1 to 57 bytes as the closing line, padded to whole groups of four.
char* PutLastLine(const unsigned char* in, std::size_t count, char* to) {
  for (; count >= 3; count -= 3) {
    to = PutGroup(Group(in), to);
    in += 3;
  }
  if (count == 2) {
    const std::uint32_t group = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8);
    to = PutGroup(group, to);
    to[-1] = '=';
  } else if (count == 1) {
    to = PutGroup(std::uint32_t{in[0]} << 16, to);
    to[-2] = '=';
    to[-1] = '=';
  }
  return PutLineEnd(to);
}

// Hands out the input a line at a time: straight from a piece where the
// line lies in one, gathered into `staging` where it spans pieces.
class LineSource {
 public:
  explicit LineSource(std::span<const std::string_view> pieces) : pieces_(pieces) {}

  const unsigned char* Next(std::size_t count, unsigned char* staging) {
    SkipEmpty();
    const std::string_view piece = pieces_[index_];
    if (piece.size() - offset_ >= count) {
      const auto* direct = reinterpret_cast<const unsigned char*>(piece.data() + offset_);
      offset_ += count;
      return direct;
    }
    for (std::size_t done = 0; done < count;) {
      SkipEmpty();
      const std::string_view from = pieces_[index_].substr(offset_);
      const std::size_t n = std::min(from.size(), count - done);
      std::memcpy(staging + done, from.data(), n);
      done += n;
      offset_ += n;
    }
    return staging;
  }

 private:
  void SkipEmpty() {
    while (offset_ == pieces_[index_].size()) {
      ++index_;
      offset_ = 0;
    }
  }

  std::span<const std::string_view> pieces_;
  std::size_t index_ = 0;
  std::size_t offset_ = 0;
};

}  // namespace

void WriteBase64(std::string_view bytes, ByteSink& out) {
  WriteBase64(std::span<const std::string_view>(&bytes, 1), out);
}

char* base64_internal::PutFullLines(const unsigned char* in, std::size_t lines, char* out,
                                    bool portable) {
  const LineEncoder put = FullLineEncoder(portable);
  for (std::size_t line = 0; line < lines; ++line) out = put(in + line * kLineInput, out);
  return out;
}

void WriteBase64(std::span<const std::string_view> pieces, ByteSink& out) {
  const LineEncoder putFullLine = FullLineEncoder(false);
  std::size_t rest = 0;
  for (const std::string_view piece : pieces) rest += piece.size();
  if (rest == 0) return;
  LineSource source(pieces);
  std::array<unsigned char, kLineInput> staging;
  std::array<char, kBlockOutput> buffer;
  // Whole blocks, holding back at least one byte (up to a full block) for
  // the closing write, which must carry the last line.
  for (std::size_t blocks = (rest - 1) / kBlockInput; blocks > 0; --blocks) {
    char* to = buffer.data();
    for (std::size_t line = 0; line < kBlockLines; ++line) {
      to = putFullLine(source.Next(kLineInput, staging.data()), to);
    }
    out.Write(std::string_view(buffer.data(), kBlockOutput));
    rest -= kBlockInput;
  }
  // 1 to 741 bytes remain: full lines, then a last line of 1 to 57 bytes.
  char* to = buffer.data();
  for (; rest > kLineInput; rest -= kLineInput) {
    to = putFullLine(source.Next(kLineInput, staging.data()), to);
  }
  to = PutLastLine(source.Next(rest, staging.data()), rest, to);
  out.Write(std::string_view(buffer.data(), static_cast<std::size_t>(to - buffer.data())));
}

}  // namespace filcabex
