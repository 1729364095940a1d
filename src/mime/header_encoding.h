// Header value encoding.
//
// EncodeHeaderValue turns a stored field value (ISO-8859-1, address lists
// one entry per line) into the text printed after a header name or inside a
// header parameter. A run of CR, LF and TAB bytes separates entries and is
// written once as ",\r\n\t": a comma and a folded continuation line. An
// entry of printable ASCII (0x20 to 0x7E) is written as it is; any other
// entry becomes one "=?iso-8859-1?Q?...?=" encoded word covering all of it,
// never split, whatever its length.
//
// A value containing "=?" is taken to be encoded already and keeps its
// bytes, raw 8-bit ones included, except that every run of CR, LF and TAB
// that holds a CR or an LF is written as ",\r\n\t" as well: a stored line
// break must never start a header line of its own. Runs of TABs alone stay.
//
// The value ends at its first zero byte or at the end of the view. `out` is
// cleared first and then holds the text to print; an empty value gives an
// empty text. There are no failures.
#pragma once

#include <string>
#include <string_view>

namespace filcabex {

void EncodeHeaderValue(std::string_view value, std::string& out);

}  // namespace filcabex
