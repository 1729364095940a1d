// Base64 writer for inline image parts.
//
// WriteBase64 writes the bytes in the standard base64 alphabet with "="
// padding, 76 characters (57 input bytes) per line, every line - the last
// one too - closed by CR LF. The output size is therefore
// 4 * ceil(n / 3) + 2 * ceil(n / 57) bytes; no bytes give no output at all.
//
// The output reaches the sink in large writes: one write of 1014 bytes for
// each block of 741 input bytes (13 lines), then the remaining lines in one
// write. A byte count that is a whole multiple of 741 leaves its last block
// for that final write. Returns nothing: a sink keeps its own record of lost
// bytes.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "common/byte_io.h"

namespace filcabex {

void WriteBase64(std::string_view bytes, ByteSink& out);

// The same for bytes that lie in several pieces, taken in order as one run
// of bytes (a picture kept in the blocks it came in needs no copy).
void WriteBase64(std::span<const std::string_view> pieces, ByteSink& out);

namespace base64_internal {
// Encodes `lines` lines of 57 bytes each into 78 characters each (CR LF
// included), as WriteBase64 writes them: by the portable code, or by the
// fastest code this processor runs. Returns the end of the output.
char* PutFullLines(const unsigned char* in, std::size_t lines, char* out, bool portable);
}  // namespace base64_internal

}  // namespace filcabex
