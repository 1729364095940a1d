// Quoted-printable writer for HTML message bodies.
//
// WriteQuotedPrintable encodes a body text line by line. Every hard line
// break of the text (CR LF, a lone CR or a lone LF) becomes CR LF; long
// lines are cut by soft breaks ("=" at the end of an output line). The cut
// rule is this program's own: at the first blank or TAB once more than 76
// characters stand on the line, and unconditionally once more than 200
// stand there, so a line can reach 207 characters before its CR LF.
//
// The text ends at its first zero byte (or at the end of the view). Every
// output line, CR LF included, reaches the sink in exactly one Write; the
// last line is closed by CR LF too, so an empty text writes one CR LF.
// Returns nothing: a sink keeps its own record of lost bytes.
#pragma once

#include <string_view>

#include "common/byte_io.h"

namespace filcabex {

void WriteQuotedPrintable(std::string_view text, ByteSink& out);

}  // namespace filcabex
