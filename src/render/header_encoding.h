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
// A value containing "=?" whose bytes are all printable ASCII, CR, LF or
// TAB is taken to be encoded already and keeps its bytes, except that every
// run of CR, LF and TAB that holds a CR or an LF is written as ",\r\n\t" as
// well: a stored line break must never start a header line of its own.
// Runs of TABs alone stay. A value with "=?" and any other byte is encoded
// like any other value.
//
// The value ends at its first zero byte or at the end of the view. `out` is
// cleared first and then holds the text to print; an empty value gives an
// empty text. There are no failures.
#pragma once

#include <string>
#include <string_view>

namespace filcabex {

void EncodeHeaderValue(std::string_view value, std::string& out);

// The same for an address list (From, To, Cc, Bcc, Reply-To,
// Original-Recipient): an entry that needs encoding and ends in an angle
// address of printable ASCII ("Name <a@b>", blanks after it dropped) is
// written as its display name in one encoded word (its enclosing double
// quotes dropped, and the backslash of each quoted pair in them; escaped as
// a phrase allows), a blank and the angle address
// unchanged, so that readers still see the address. Other entries are
// written as EncodeHeaderValue writes them.
void EncodeAddressList(std::string_view value, std::string& out);

}  // namespace filcabex
