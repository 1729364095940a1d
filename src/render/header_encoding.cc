#include "render/header_encoding.h"

#include <array>
#include <cstddef>

#include "common/text.h"

namespace filcabex {
namespace {

constexpr std::string_view kJoin = ",\r\n\t";
constexpr std::string_view kWordStart = "=?iso-8859-1?Q?";
constexpr std::string_view kWordEnd = "?=";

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

// `text` as one encoded word: a blank is "_", a byte that may not stand for
// itself is "=" and two hexadecimal digits. `phrase`: the word is a display
// name.
void AppendEncodedWord(std::string_view text, bool phrase, std::string& out) {
  out.append(kWordStart);
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      out.push_back('_');
    } else if (StandsForItself(c, phrase)) {
      out.push_back(ch);
    } else {
      const char escaped[3] = {'=', HexDigit(c >> 4), HexDigit(c)};
      out.append(escaped, 3);
    }
  }
  out.append(kWordEnd);
}

// An address entry that ends in "<...>" of printable ASCII, blanks after it
// aside, is written as its display name in one encoded word, a blank and
// the angle address as it stands, so that readers still find the address.
// Returns false, writing nothing, for an entry of another form.
bool AppendNamedAddress(std::string_view entry, std::string& out) {
  std::size_t end = entry.size();
  while (end > 0 && entry[end - 1] == ' ') --end;
  if (end == 0 || entry[end - 1] != '>') return false;
  const std::size_t open = entry.rfind('<', end - 1);
  if (open == std::string_view::npos) return false;
  const std::string_view address = entry.substr(open, end - open);
  for (const char c : address) {
    if (!IsLiteral(static_cast<unsigned char>(c))) return false;
  }
  std::string_view name = entry.substr(0, open);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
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
    AppendEncodedWord(name, true, out);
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

void PassThrough(std::string_view value, std::string& out) {
  std::size_t at = 0;
  while (at < value.size()) {
    if (!IsSeparator(static_cast<unsigned char>(value[at]))) {
      out.push_back(value[at]);
      ++at;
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
    if (!needsWord) continue;
    out.resize(outStart);
    while (at < value.size() && !IsSeparator(static_cast<unsigned char>(value[at]))) ++at;
    const std::string_view entry = value.substr(entryStart, at - entryStart);
    if (addresses && AppendNamedAddress(entry, out)) continue;
    AppendEncodedWord(entry, false, out);
  }
}

void Encode(std::string_view value, bool addresses, std::string& out) {
  out.clear();
  value = UpToZero(value);
  if (MayPassThrough(value)) {
    PassThrough(value, out);
  } else {
    EncodeEntries(value, addresses, out);
  }
}

}  // namespace

void EncodeHeaderValue(std::string_view value, std::string& out) { Encode(value, false, out); }

void EncodeAddressList(std::string_view value, std::string& out) { Encode(value, true, out); }

}  // namespace filcabex
