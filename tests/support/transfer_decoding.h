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

// The header value `value` as a reader of the header gets it back: every
// run of CR, LF and TAB bytes one "\n"; with `tabRunsStay`, a run of TABs
// alone kept as it is (as a value kept as encoded keeps it).
std::string SeparatorRunsAsBreaks(std::string_view value, bool tabRunsStay);

// Quoted-printable as the body writer writes it: every line closed by CR
// LF, at most 76 characters before it, of printable ASCII and TAB only,
// "=" only in upper-case escapes "=XX" and at the end of a line cut by a
// soft break; no blank or TAB last before a hard line end; a line cut only
// where it could not take the next encoded byte within 75 characters. The
// bytes are the text with each hard line end as "\n", the one that closes
// the last line dropped.
Decoded DecodeQuotedPrintableLines(std::string_view encoded);

// Encoded words "=?charset?Q?...?=" as the header writer writes them, one
// or several joined by CR LF TAB: each at most 75 characters and, but for
// the last, too full for the next word's first character; the charset
// "windows-1252" exactly where the text holds a byte 0x80-0x9F that
// Windows-1252 assigns, otherwise "iso-8859-1", the same in every word;
// inside, "_" is a blank and "=XX" a byte; no character stands for itself
// that could end the word or mean something in a header (with `phrase`, a
// display name's word: only letters, digits and "!*+-/"), and no byte is
// escaped that need not be. The bytes are the text the words give joined.
Decoded DecodeEncodedWords(std::string_view words, bool phrase);

}  // namespace filcabex
