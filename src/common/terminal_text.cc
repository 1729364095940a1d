#include "common/terminal_text.h"

#include <cstdlib>

#include "common/text.h"

namespace filcabex {

void AppendForTerminal(std::string_view bytes, bool utf8, std::string& out) {
  for (const char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '\n' || byte == '\t' || (byte >= 0x20 && byte < 0x7F)) {
      out.push_back(c);
    } else if (byte < 0x80 || (byte < 0xA0 && !(utf8 && IsWindows1252Only(byte)))) {
      out.push_back('?');
    } else if (utf8) {
      AppendUtf8(Windows1252Character(byte), out);
    } else {
      out.push_back(c);
    }
  }
}

bool LocaleIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const std::string_view locale(value);
    // The first non-empty variable decides alone: LC_ALL=C gives false even with LANG=en_US.UTF-8.
    return FindNoCase(locale, "utf-8") != kNotFound || FindNoCase(locale, "utf8") != kNotFound;
  }
  return false;
}

}  // namespace filcabex
