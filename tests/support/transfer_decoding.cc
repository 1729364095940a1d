#include "support/transfer_decoding.h"

#include <cstdint>

namespace filcabex {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

Decoded DecodeBase64Lines(std::string_view encoded) {
  Decoded d;
  std::size_t at = 0;
  bool padded = false;
  while (at < encoded.size()) {
    const std::size_t end = encoded.find("\r\n", at);
    if (end == std::string_view::npos) return {d.bytes, "line without CR LF"};
    const std::string_view line = encoded.substr(at, end - at);
    at = end + 2;
    if (padded) return {d.bytes, "line after the padded one"};
    if (line.empty() || line.size() % 4 != 0 || line.size() > 76) {
      return {d.bytes, "bad line length " + std::to_string(line.size())};
    }
    if (line.size() != 76 && at != encoded.size()) return {d.bytes, "short line before the last"};
    for (std::size_t g = 0; g < line.size(); g += 4) {
      std::uint32_t group = 0;
      int pad = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        const char c = line[g + k];
        std::size_t value = 0;
        if (c == '=') {
          if (k < 2 || g + 4 != line.size()) return {d.bytes, "padding inside the line"};
          ++pad;
        } else {
          if (pad != 0) return {d.bytes, "character after padding"};
          value = kAlphabet.find(c);
          if (value == std::string_view::npos) return {d.bytes, std::string("bad character ") + c};
        }
        group = (group << 6) | static_cast<std::uint32_t>(value);
      }
      if (pad > 0) padded = true;
      d.bytes.push_back(static_cast<char>(group >> 16));
      if (pad < 2) d.bytes.push_back(static_cast<char>((group >> 8) & 0xFF));
      if (pad < 1) d.bytes.push_back(static_cast<char>(group & 0xFF));
      if ((pad == 2 && (group & 0xFFFF) != 0) || (pad == 1 && (group & 0xFF) != 0)) {
        return {d.bytes, "bits after the last byte"};
      }
    }
  }
  return d;
}

std::string WithLineBreaks(std::string_view text) {
  std::string normal;
  for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      normal.push_back('\n');
    } else {
      normal.push_back(text[i]);
    }
  }
  return normal;
}

}  // namespace filcabex
