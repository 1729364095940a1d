#include "render/header_encoding.h"

#include <array>
#include <cstddef>
#include <optional>

#include "common/text.h"

namespace filcabex {
namespace {

constexpr std::string_view kJoin = ",\r\n\t";
constexpr std::string_view kWordEnd = "?=";
// Readers need an encoded word to be no longer than this, "=?charset?Q?"
// and "?=" included; a longer text goes into several words, each on a
// folded line of its own, which readers join again.
constexpr std::size_t kLongestWord = 75;
constexpr std::string_view kNextWord = "\r\n\t";

bool IsSeparator(unsigned char c) { return c == '\r' || c == '\n' || c == '\t'; }
bool IsLiteral(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// For the codes 0x21 to 0x7F: 1 where an encoded word must escape the
// character because it would end the word or mean something in a phrase,
// an address or a parameter.
constexpr unsigned char kFirstClassified = 0x21;
constexpr std::array<unsigned char, 0x7F - kFirstClassified + 1> MakeEscapedInWord() {
  std::array<unsigned char, 0x7F - kFirstClassified + 1> table{};
  for (const char c : std::string_view("\"(),<=>?[]_{}\x7F")) {
    table[static_cast<unsigned char>(c) - kFirstClassified] = 1;
  }
  return table;
}
constexpr auto kEscapedInWord = MakeEscapedInWord();
static_assert(kEscapedInWord.size() == 95);

// The run of separator bytes starting at `at`; sets `breaksLine` when it
// holds a CR or an LF.
std::size_t SeparatorRunEnd(std::string_view value, std::size_t at, bool& breaksLine) {
  breaksLine = false;
  for (; at < value.size() && IsSeparator(static_cast<unsigned char>(value[at])); ++at) {
    if (value[at] != '\t') breaksLine = true;
  }
  return at;
}

// Bytes an encoded word in a display name may hold as they are (a phrase
// allows fewer than other places do); every other one is escaped.
bool StandsForItselfInPhrase(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' ||
         c == '*' || c == '+' || c == '-' || c == '/';
}

bool StandsForItself(unsigned char c, bool phrase) {
  if (phrase) return StandsForItselfInPhrase(c);
  return c >= kFirstClassified && c <= 0x7E && kEscapedInWord[c - kFirstClassified] == 0;
}

// `text` as encoded words in the charset the text needs: a blank is "_", a
// byte that may not stand for itself is "=" and two hexadecimal digits.
// Each word takes as many whole bytes as fit within kLongestWord; the next
// word follows after CR LF TAB. `phrase`: the words are a display name (or
// stand inside a quoted parameter value).
void AppendEncodedWords(std::string_view text, bool phrase, std::string& out) {
  const std::string_view charset = CharsetOf(text);
  const std::size_t room = kLongestWord - (2 + charset.size() + 3) - kWordEnd.size();
  const auto openWord = [&] { out.append("=?").append(charset).append("?Q?"); };
  openWord();
  std::size_t used = 0;
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool itself = c == ' ' || StandsForItself(c, phrase);
    const std::size_t width = itself ? 1 : 3;
    if (used + width > room) {
      out.append(kWordEnd).append(kNextWord);
      openWord();
      used = 0;
    }
    used += width;
    if (c == ' ') {
      out.push_back('_');
    } else if (itself) {
      out.push_back(ch);
    } else {
      AppendHexEscape('=', c, out);
    }
  }
  out.append(kWordEnd);
}

// The angle address an entry ends in ("<" to ">", blanks after it aside),
// and the display name before it with the blanks at its end removed.
// Nothing when the entry does not end in "<...>".
struct NamedAddress {
  std::string_view name;
  std::string_view address;
};
std::optional<NamedAddress> SplitNamedAddress(std::string_view entry) {
  std::size_t end = entry.size();
  while (end > 0 && entry[end - 1] == ' ') --end;
  if (end == 0 || entry[end - 1] != '>') return std::nullopt;
  const std::size_t open = entry.rfind('<', end - 1);
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view name = entry.substr(0, open);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return NamedAddress{name, entry.substr(open, end - open)};
}

// True when `name` is one quoted string from its first byte to its last:
// the quote that opens it is closed, by a quote that no backslash escapes,
// only at its very end.
bool IsOneQuotedString(std::string_view name) {
  if (name.size() < 2 || name.front() != '"') return false;
  for (std::size_t i = 1; i < name.size(); ++i) {
    if (name[i] == '\\') {
      ++i;
    } else if (name[i] == '"') {
      return i + 1 == name.size();
    }
  }
  return false;
}

// A printable entry "Name <a@b>" whose display name holds a character that
// readers take as the start of a comment, as address syntax or as a quote
// ("(", ")", ":", ";", "@", "[", "]", a double quote) would be read with
// its name cut: it is written with the name as one quoted string, a blank
// and the angle address. `keepWords`: the value is kept as encoded, and a
// name holding "=?" stays unquoted so that its encoded words still count.
// Returns false, writing nothing, for every other entry.
bool AppendQuotedDisplayName(std::string_view entry, bool keepWords, std::string& out) {
  const std::optional<NamedAddress> parts = SplitNamedAddress(entry);
  if (!parts || parts->name.empty() || IsOneQuotedString(parts->name)) return false;
  if (parts->name.find_first_of("():;@[]\"") == std::string_view::npos) return false;
  if (keepWords && parts->name.find("=?") != std::string_view::npos) return false;
  out.push_back('"');
  for (const char c : parts->name) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.append("\" ").append(parts->address);
  return true;
}

// An address entry that ends in "<...>" of printable ASCII, blanks after it
// aside, is written as its display name in encoded words, a blank and the
// angle address as it stands, so that readers still find the address.
// Returns false, writing nothing, for an entry of another form.
bool AppendNamedAddress(std::string_view entry, std::string& out) {
  const std::optional<NamedAddress> parts = SplitNamedAddress(entry);
  if (!parts) return false;
  const std::string_view address = parts->address;
  for (const char c : address) {
    if (!IsLiteral(static_cast<unsigned char>(c))) return false;
  }
  std::string_view name = parts->name;
  // A quoted name loses its quotes, and its quoted pairs ("\\\"") their
  // backslash: the word holds the name as readers are to show it.
  std::string unquoted;
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    name = name.substr(1, name.size() - 2);
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (name[i] == '\\' && i + 1 < name.size()) ++i;
      unquoted.push_back(name[i]);
    }
    name = unquoted;
  }
  if (!name.empty()) {
    AppendEncodedWords(name, true, out);
    out.push_back(' ');
  }
  out.append(address);
  return true;
}

// A value may keep its "=?" words only when nothing else in it needs
// encoding: raw 8-bit bytes beside them would reach readers undecoded.
bool MayPassThrough(std::string_view value) {
  if (value.find("=?") == std::string_view::npos) return false;
  for (const char c : value) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (!IsLiteral(byte) && !IsSeparator(byte)) return false;
  }
  return true;
}

void PassThrough(std::string_view value, bool addresses, std::string& out) {
  std::size_t at = 0;
  while (at < value.size()) {
    if (!IsSeparator(static_cast<unsigned char>(value[at]))) {
      std::size_t entryEnd = at;
      while (entryEnd < value.size() && !IsSeparator(static_cast<unsigned char>(value[entryEnd]))) ++entryEnd;
      const std::string_view entry = value.substr(at, entryEnd - at);
      if (!addresses || !AppendQuotedDisplayName(entry, true, out)) out.append(entry);
      at = entryEnd;
      continue;
    }
    bool breaksLine = false;
    const std::size_t runEnd = SeparatorRunEnd(value, at, breaksLine);
    if (breaksLine) {
      out.append(kJoin);
    } else {
      out.append(value.substr(at, runEnd - at));
    }
    at = runEnd;
  }
}

void EncodeEntries(std::string_view value, bool addresses, std::string& out) {
  std::size_t at = 0;
  while (at < value.size()) {
    if (IsSeparator(static_cast<unsigned char>(value[at]))) {
      bool breaksLine = false;
      at = SeparatorRunEnd(value, at, breaksLine);
      out.append(kJoin);
      continue;
    }
    // Copy the entry optimistically; the first byte outside the literal
    // range turns it into an encoded word written afresh from its start.
    const std::size_t entryStart = at;
    const std::size_t outStart = out.size();
    bool needsWord = false;
    for (; at < value.size(); ++at) {
      const unsigned char c = static_cast<unsigned char>(value[at]);
      if (IsSeparator(c)) break;
      if (!IsLiteral(c)) {
        needsWord = true;
        break;
      }
      out.push_back(static_cast<char>(c));
    }
    if (!needsWord) {
      if (addresses) {
        const std::string_view entry = value.substr(entryStart, at - entryStart);
        out.resize(outStart);
        if (!AppendQuotedDisplayName(entry, false, out)) out.append(entry);
      }
      continue;
    }
    out.resize(outStart);
    while (at < value.size() && !IsSeparator(static_cast<unsigned char>(value[at]))) ++at;
    const std::string_view entry = value.substr(entryStart, at - entryStart);
    if (addresses && AppendNamedAddress(entry, out)) continue;
    AppendEncodedWords(entry, false, out);
  }
}

void Encode(std::string_view value, bool addresses, std::string& out) {
  out.clear();
  value = UpToZero(value);
  if (MayPassThrough(value)) {
    PassThrough(value, addresses, out);
  } else {
    EncodeEntries(value, addresses, out);
  }
}

}  // namespace

void EncodeHeaderValue(std::string_view value, std::string& out) { Encode(value, false, out); }

void EncodeAddressList(std::string_view value, std::string& out) { Encode(value, true, out); }

bool NeedsExtendedParameter(std::string_view value) {
  for (const char c : value) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E || c == '"' || c == '\\') return true;
  }
  return false;
}

void AppendPercentEncoded(std::string_view value, std::string& out) {
  static constexpr std::string_view kKept = "!#$&+-.^_`|~";
  for (const char ch : value) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      kKept.find(ch) != std::string_view::npos;
    if (kept) {
      out.push_back(ch);
    } else {
      AppendHexEscape('%', c, out);
    }
  }
}

void AppendParameter(std::string_view attribute, std::string_view value, std::string& out) {
  out.append(attribute);
  if (NeedsExtendedParameter(value)) {
    out.append("*=").append(CharsetOf(value)).append("''");
    AppendPercentEncoded(value, out);
  } else {
    out.append("=\"").append(value).push_back('"');
  }
}

void AppendNameParameter(std::string_view name, std::string& out) {
  out.append("name=\"");
  AppendEncodedWords(name, true, out);
  out.push_back('"');
}

}  // namespace filcabex
