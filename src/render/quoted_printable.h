// Quoted-printable writer for HTML message bodies.
//
// WriteQuotedPrintable encodes a body text line by line. Every hard line
// break of the text (CR LF, a lone CR or a lone LF) becomes CR LF; long
// lines are cut by soft breaks ("=" at the end of an output line), so that
// no output line is longer than the 76 characters mail readers may rely on:
// while the rest of a hard line, encoded, is longer than 76 characters, the
// line is cut after as many whole encoded bytes (a character or "=XX") as
// fit in 75 characters, and the "=" follows. A blank or TAB before a hard
// line end is escaped (readers drop white space there); before a soft
// break's "=" it needs no escape.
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
