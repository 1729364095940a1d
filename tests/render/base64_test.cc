/*
 * Checks the base64 line writer by exact text, by the size of each write to the sink and by
 * decoding back. A full line takes 57 input bytes and gives 76 characters plus CR LF; 13 full
 * lines (741 bytes, 1014 characters) make one write. Fixed tables pin that layout, a round trip
 * checks it by formula for lengths 0 to 2000, and the last tests compare split with whole input
 * and the fast with the portable line encoder.
 */
#include "render/base64.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_io.h"
#include "support/transfer_decoding.h"
#include "support/recording_sink.h"

namespace filcabex {
namespace {

std::string Decode(std::string_view encoded) {
  const Decoded d = DecodeBase64Lines(encoded);
  EXPECT_TRUE(d.Ok()) << d.error;
  return d.bytes;
}

TEST(Base64, EncodesKnownValues) {
  struct Case {
    std::string_view bytes;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"f", "Zg==\r\n"},
      {"fo", "Zm8=\r\n"},
      {"foo", "Zm9v\r\n"},
      {"abc", "YWJj\r\n"},
      {"foobar", "Zm9vYmFy\r\n"},
      {"\xFB\xEF\xBE", "++++\r\n"},
      {"\xFF\xFE\xFD", "//79\r\n"},
      {std::string_view("\0\0", 2), "AAA=\r\n"},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    WriteBase64(c.bytes, sink);
    EXPECT_EQ(sink.Joined(), c.expected);
  }
  // 58 bytes: a full line of 76 characters, then the one byte left over.
  RecordingSink sink;
  WriteBase64(std::string(58, '\xFF'), sink);
  EXPECT_EQ(sink.Joined(), std::string(76, '/') + "\r\n/w==\r\n");
}

TEST(Base64, CutsWritesIntoBlocks) {
  struct Case {
    std::size_t count;
    std::vector<std::size_t> writes;
  };
  // Empty input makes no write at all. Of 2000 bytes, two blocks take 1482; the other 518 are nine
  // full lines (702 characters) and 5 bytes as 8 characters plus CR LF, together 712.
  const std::vector<Case> cases = {
      {0, {}},          {1, {6}},           {2, {6}},
      {3, {6}},         {57, {78}},         {58, {84}},
      {741, {1014}},    {742, {1014, 6}},   {1482, {1014, 1014}},
      {2000, {1014, 1014, 712}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    RecordingSink sink;
    WriteBase64(std::string(c.count, 'x'), sink);
    EXPECT_EQ(sink.Sizes(), c.writes);
  }
}

TEST(Base64, DecodesBackForEveryLengthUpTo2000) {
  std::mt19937 random(741);
  std::string data(2000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Every byte value appears, in both halves of the data.
    data[i] = static_cast<char>(i < 512 ? i % 256 : random() % 256);
  }
  for (std::size_t n = 0; n <= data.size(); ++n) {
    SCOPED_TRACE(n);
    const std::string_view bytes(data.data(), n);
    RecordingSink sink;
    WriteBase64(bytes, sink);
    // Four characters per started group of three bytes, two per started line: 58 bytes give 4 * 20
    // + 2 * 2 = 84.
    ASSERT_EQ(sink.Joined().size(), 4 * ((n + 2) / 3) + 2 * ((n + 56) / 57));
    ASSERT_EQ(Decode(sink.Joined()), bytes);
    // Zero needs its own case because n - 1 would wrap around. 741 bytes still fit one write, 742
    // need two.
    const std::size_t writes = n == 0 ? 0 : (n - 1) / 741 + 1;
    ASSERT_EQ(sink.Sizes().size(), writes);
    for (std::size_t w = 0; w + 1 < writes; ++w) ASSERT_EQ(sink.Sizes()[w], 1014u);
  }
}

// Bytes in pieces (empty ones among them, splits inside lines and groups)
// come out exactly as the same bytes in one piece.
TEST(Base64, PiecesEncodeAsOneRun) {
  std::mt19937 random(57);
  for (int round = 0; round < 300; ++round) {
    std::string data(random() % 3000, '\0');
    for (char& c : data) c = static_cast<char>(random());
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at < data.size();) {
      // A zero-length piece leaves the position where it is, so the loop simply draws again.
      // Pieces of up to 199 bytes can also span several lines.
      const std::size_t n = std::min<std::size_t>(data.size() - at, random() % 4 == 0 ? 0 : random() % 200);
      pieces.push_back(std::string_view(data).substr(at, n));
      at += n;
    }
    pieces.push_back({});
    RecordingSink whole;
    WriteBase64(data, whole);
    RecordingSink split;
    WriteBase64(pieces, split);
    ASSERT_EQ(split.Joined(), whole.Joined()) << round;
    ASSERT_EQ(split.Sizes(), whole.Sizes()) << round;
  }
}

// The fast line encoder of this processor and the portable one agree on
// every value of every position.
TEST(Base64, FastAndPortableLinesAgree) {
  std::mt19937 random(11);
  std::string input(57 * 64, '\0');
  for (int round = 0; round < 50; ++round) {
    for (std::size_t i = 0; i < input.size(); ++i) {
      // The first round walks every byte value through every position.
      input[i] = static_cast<char>(round == 0 ? (i * 7 + i / 57) : random());
    }
    std::string fast(78 * 64, '\0');
    std::string portable(78 * 64, '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(input.data());
    base64_internal::PutFullLines(in, 64, fast.data(), false);
    base64_internal::PutFullLines(in, 64, portable.data(), true);
    ASSERT_EQ(fast, portable);
    // Agreement alone would also hold if both encoders made the same mistake, so the output is
    // decoded and compared with the input too.
    ASSERT_EQ(Decode(portable), input);
  }
}

}  // namespace
}  // namespace filcabex
