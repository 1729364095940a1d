// Header value encoding.
//
// EncodeHeaderValue turns a stored field value (ISO-8859-1, address lists
// one entry per line) into the text printed after a header name or inside a
// header parameter. A run of CR, LF and TAB bytes separates entries and is
// written once as ",\r\n\t": a comma and a folded continuation line. An
// entry of printable ASCII (0x20 to 0x7E) is written as it is; any other
// entry becomes a "=?iso-8859-1?Q?...?=" encoded word covering all of it
// ("=?windows-1252?Q?...?=" when it holds a byte 0x80-0x9F that
// Windows-1252 assigns). An encoded word is at most 75 characters long: a
// longer text is written as several, each after CR LF TAB, which readers
// join to the one text.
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
//
// The file name parameters of the image and attachment parts are written
// here too: `name="..."` as it stands, the extended form with the charset
// and the name percent-encoded, and for the readers of neither the name as
// encoded words inside quotes. The parameter writers append to `out`.
#pragma once

#include <string>
#include <string_view>

namespace filcabex {

void EncodeHeaderValue(std::string_view value, std::string& out);

// The same for an address list (From, To, Cc, Bcc, Reply-To,
// Original-Recipient): an entry that needs encoding and ends in an angle
// address of printable ASCII ("Name <a@b>", blanks after it dropped) is
// written as its display name in encoded words (its enclosing double
// quotes dropped, and the backslash of each quoted pair in them; escaped as
// a phrase allows), a blank and the angle address
// unchanged, so that readers still see the address. A printable entry that
// ends in an angle address and whose display name holds "(", ")", ":", ";",
// "@", "[", "]" or a double quote (and is not one quoted string already)
// gets that name in double quotes, each '"' and '\' in it escaped by a
// backslash, so that readers show the whole name rather than taking part
// of it for a comment or an address (in a value kept as encoded, a name
// holding "=?" keeps its form). Other entries are written as
// EncodeHeaderValue writes them.
void EncodeAddressList(std::string_view value, std::string& out);

// True when a header parameter value cannot stand in quotes as it is: it
// holds a byte outside printable ASCII (0x20 to 0x7E), a double quote or a
// backslash. Such a value is written in the extended form
// `name*=iso-8859-1''<percent-encoded value>` (the charset of CharsetOf).
bool NeedsExtendedParameter(std::string_view value);

// Appends the value percent-encoded for an extended parameter: ASCII
// letters, digits and "!#$&+-.^_`|~" stand for themselves, every other byte
// is "%" and two upper-case hexadecimal digits.
void AppendPercentEncoded(std::string_view value, std::string& out);

// Appends the header parameter `attribute` with `value`: `attribute="value"`,
// or the extended form where NeedsExtendedParameter(value).
void AppendParameter(std::string_view attribute, std::string_view value, std::string& out);

// Appends `name="..."` for a file name that needs the extended parameter
// form: the name as phrase-safe encoded words
// inside the quotes, split like header values. Mail programs that do not
// read the extended form read this one.
void AppendNameParameter(std::string_view name, std::string& out);

}  // namespace filcabex
