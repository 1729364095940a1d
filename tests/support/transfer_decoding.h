// Strict decoders for checking what the transfer-encoding writers produce,
// shared by the unit tests and the fuzz targets.
#pragma once

#include <string>
#include <string_view>

namespace filcabex {

struct Decoded {
  std::string bytes;
  std::string error;  // empty when the input had the expected form
  bool Ok() const { return error.empty(); }
};

// Base64 in lines of 76 characters (the last one 4 to 76), each closed by
// CR LF, "=" padding only at the very end, unused bits zero.
Decoded DecodeBase64Lines(std::string_view encoded);

// The text up to its first zero byte with every line mark (CR LF, a lone
// CR, a lone LF) as one "\n": what a reader of quoted-printable output gets
// back.
std::string WithLineBreaks(std::string_view text);

}  // namespace filcabex
