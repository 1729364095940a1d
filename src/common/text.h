// Small text helpers shared by every subsystem.
//
// Texts are 8-bit byte strings: ISO-8859-1, or Windows-1252 where they use
// the bytes 0x80-0x9F, which the Windows programs that wrote the store fill
// with the euro sign, typographic quotes, dashes and a few letters. Where a
// text comes from a zero-terminated value, the first zero byte ends it: the
// searches below stop there too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace filcabex {

inline constexpr std::size_t kNotFound = std::string_view::npos;

// Folds only the ASCII letters A to Z; every other byte stays as it is.
inline constexpr unsigned char LowerAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// A copy of `text` with its ASCII letters folded (LowerAscii): a key under
// which texts that differ only in their case meet.
std::string LowerAsciiText(std::string_view text);

// True when `text` starts at `at` with `pattern`, ASCII letters matched in
// either case.
bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view pattern);

// True when the two texts are equal, ASCII letters matched in either case.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Position of the first occurrence of `pattern` in `text` at or after
// `from`, ASCII letters matched in either case; kNotFound if there is none.
// The search ends at the first zero byte of `text`: a match must lie before
// it. An empty pattern is never found.
std::size_t FindNoCase(std::string_view text, std::string_view pattern, std::size_t from = 0);

// A decimal number as attribute values hold one: leading white space (only
// when `skipSpace`, as the C library reads), an optional sign, then the
// digits up to the first other character. No digits give 0; values beyond
// the signed 32-bit range are held at its ends.
std::int32_t ReadDecimal(std::string_view text, bool skipSpace);

// The part of `text` before its first zero byte.
std::string_view UpToZero(std::string_view text);

// The upper-case hexadecimal digit of the low four bits of `value`.
inline constexpr char HexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0x0F]; }

// The escape of a byte as the transfer encodings write it: `mark` ("=" in
// quoted-printable and encoded words, "%" in extended parameters) and two
// upper-case hexadecimal digits, put at `to`; returns the place after them.
inline char* PutHexEscape(char mark, unsigned char byte, char* to) {
  to[0] = mark;
  to[1] = HexDigit(byte >> 4);
  to[2] = HexDigit(byte);
  return to + 3;
}
// The same escape appended to `out`.
inline void AppendHexEscape(char mark, unsigned char byte, std::string& out) {
  char escaped[3];
  PutHexEscape(mark, byte, escaped);
  out.append(escaped, sizeof escaped);
}

// Expands the first n bytes of `buffer` in place into 2n upper-case
// hexadecimal digits, high half of each byte first, followed by a zero
// byte. The buffer must hold at least 2n + 1 bytes; nothing is written
// otherwise. Works backwards so that the expansion can share the storage.
void HexInPlace(std::span<char> buffer, std::size_t n);

// The bytes as upper-case hexadecimal digits (made with HexInPlace).
std::string HexText(std::string_view bytes);

// The character that byte `c` stands for in Windows-1252, as a Unicode code
// point: the byte itself outside 0x80-0x9F, 0 for the five bytes of that
// range that Windows-1252 leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D).
char32_t Windows1252Character(unsigned char c);

// True for a byte 0x80-0x9F that Windows-1252 assigns a character to: in
// ISO-8859-1 it would be an invisible control character.
inline bool IsWindows1252Only(unsigned char c) { return c >= 0x80 && c < 0xA0 && Windows1252Character(c) != 0; }

// The character a byte of a store text stands for: Windows-1252 where it
// assigns one, otherwise ISO-8859-1 (so the five unassigned bytes stay the
// control characters U+0081, U+008D, U+008F, U+0090 and U+009D).
inline char32_t StoreTextCharacter(unsigned char c) {
  return IsWindows1252Only(c) ? Windows1252Character(c) : c;
}

// The byte of a store text that stands for `character` (the reverse of
// StoreTextCharacter, U+0080-U+00FF taken as ISO-8859-1), or nothing.
std::optional<unsigned char> StoreTextByte(char32_t character);

// Appends a character below U+10000 in UTF-8.
void AppendUtf8(char32_t character, std::string& out);

// The character set a text of the store is labelled with, chosen for each
// text on its own: "windows-1252" when it holds a byte that only
// Windows-1252 gives a character, otherwise "iso-8859-1" (or "ISO-8859-1",
// the spelling of the Content-Type lines, for PartCharsetOf). Either way the
// text's bytes stay as they are.
std::string_view CharsetOf(std::string_view text);
std::string_view PartCharsetOf(std::string_view text);

}  // namespace filcabex
