#include "mime/header_encoding.h"

#include <array>
#include <cstddef>

#include "common/text.h"

namespace filcabex {
namespace {

constexpr std::string_view kJoin = ",\r\n\t";
constexpr std::string_view kWordStart = "=?iso-8859-1?Q?";
constexpr std::string_view kWordEnd = "?=";
constexpr char kHexDigits[] = "0123456789ABCDEF";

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

void AppendWordByte(unsigned char c, std::string& out) {
  if (c == ' ') {
    out.push_back('_');
  } else if (c >= kFirstClassified && c <= 0x7E && kEscapedInWord[c - kFirstClassified] == 0) {
    out.push_back(static_cast<char>(c));
  } else {
    const char escaped[3] = {'=', kHexDigits[c >> 4], kHexDigits[c & 0x0F]};
    out.append(escaped, 3);
  }
}

// The run of separator bytes starting at `at`; sets `breaksLine` when it
// holds a CR or an LF.
std::size_t SeparatorRunEnd(std::string_view value, std::size_t at, bool& breaksLine) {
  breaksLine = false;
  for (; at < value.size() && IsSeparator(static_cast<unsigned char>(value[at])); ++at) {
    if (value[at] != '\t') breaksLine = true;
  }
  return at;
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

void EncodeEntries(std::string_view value, std::string& out) {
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
    out.append(kWordStart);
    for (at = entryStart; at < value.size(); ++at) {
      const unsigned char c = static_cast<unsigned char>(value[at]);
      if (IsSeparator(c)) break;
      AppendWordByte(c, out);
    }
    out.append(kWordEnd);
  }
}

}  // namespace

void EncodeHeaderValue(std::string_view value, std::string& out) {
  out.clear();
  value = UpToZero(value);
  if (value.find("=?") != std::string_view::npos) {
    PassThrough(value, out);
  } else {
    EncodeEntries(value, out);
  }
}

}  // namespace filcabex
