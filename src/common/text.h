// Small text helpers shared by every subsystem.
//
// Texts are 8-bit (ISO-8859-1) byte strings. Where a text comes from a
// zero-terminated value, the first zero byte ends it: the searches below
// stop there too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace filcabex {

inline constexpr std::size_t kNotFound = std::string_view::npos;

// Folds only the ASCII letters A to Z; every other byte stays as it is.
inline constexpr unsigned char LowerAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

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

// Expands the first n bytes of `buffer` in place into 2n upper-case
// hexadecimal digits, high half of each byte first, followed by a zero
// byte. The buffer must hold at least 2n + 1 bytes; nothing is written
// otherwise. Works backwards so that the expansion can share the storage.
void HexInPlace(std::span<char> buffer, std::size_t n);

// The bytes as upper-case hexadecimal digits (made with HexInPlace).
std::string HexText(std::string_view bytes);

// True when a header parameter value cannot stand in quotes as it is: it
// holds a byte outside printable ASCII (0x20 to 0x7E), a double quote or a
// backslash. Such a value is written in the extended form
// `name*=iso-8859-1''<percent-encoded value>`.
bool NeedsExtendedParameter(std::string_view value);

// Appends the value percent-encoded for an extended parameter: ASCII
// letters, digits and "!#$&+-.^_`|~" stand for themselves, every other byte
// is "%" and two upper-case hexadecimal digits.
void AppendPercentEncoded(std::string_view value, std::string& out);

// Appends the header parameter `attribute` with `value`: `attribute="value"`,
// or the extended form where NeedsExtendedParameter(value).
void AppendParameter(std::string_view attribute, std::string_view value, std::string& out);

}  // namespace filcabex
