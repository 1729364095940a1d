// Console text as a terminal may show it.
//
// The console repeats bytes from the store (the store's magic, mailbox
// names, addresses in messages), and a store can hold anything. On a
// terminal, control bytes other than LF and TAB (0x00-0x1F, 0x7F) and the
// C1 range 0x80-0x9F would be taken as commands (an ESC sequence can clear
// or recolour the screen): each is shown as "?". The store's texts are
// Windows-1252 (ISO-8859-1 with characters in 0x80-0x9F): on a terminal whose
// locale is UTF-8, the letters 0xA0-0xFF and the bytes 0x80-0x9F that
// Windows-1252 assigns (the euro sign, quotes, dashes) are shown as the
// characters they are, in UTF-8; the other five stay "?". Output that goes
// to a file or a pipe is never changed, so that it stays byte for byte what
// the program printed.
#pragma once

#include <string>
#include <string_view>

namespace filcabex {

// Appends `bytes` to `out` as a terminal is to show them; `utf8`: the
// terminal's locale is UTF-8.
void AppendForTerminal(std::string_view bytes, bool utf8, std::string& out);

// True when the locale the environment names for character types (LC_ALL,
// LC_CTYPE, LANG, the first one set) is a UTF-8 one.
bool LocaleIsUtf8();

}  // namespace filcabex
