// Integers of the store are little-endian; 4-byte ones are signed 32-bit.
#pragma once

#include <cstdint>
#include <cstring>

namespace filcabex {

inline std::uint16_t Uint16At(const unsigned char* b) {
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

inline std::uint32_t Uint32At(const unsigned char* b) {
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

inline std::int32_t Int32At(const unsigned char* b) {
  const std::uint32_t u = Uint32At(b);
  std::int32_t v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

}  // namespace filcabex
