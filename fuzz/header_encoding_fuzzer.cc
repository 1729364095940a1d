// The header value encoder on arbitrary bytes (the value ends at its first
// zero byte).
//
// Properties:
// - Without "=?" in the value: the output is printable ASCII except for the
//   ",\r\n\t" joins. Split at the joins, every piece is either a literal
//   entry or one "=?iso-8859-1?Q?...?=" word, a word only where the entry
//   holds a byte outside printable ASCII, with nothing in it that could end
//   the word or mean something in a header. Decoding the pieces and putting
//   a line break for each join gives the value with each run of CR, LF and
//   TAB as one line break.
// - With "=?" and nothing but printable ASCII, CR, LF and TAB: the bytes
//   are kept; CR and LF appear only inside joins, and with each join as a
//   line break the output is the value with each run of CR, LF and TAB that
//   holds a CR or an LF as one line break (runs of TABs alone stay as they
//   are). With "=?" and any other byte the value is encoded as above.
// - As an address list, each piece is what the plain encoding gives for its
//   entry, or a display name word of phrase-safe characters followed by a
//   blank and a printable angle address, which put back together with the
//   name (quoted in the entry or not) give the entry without its trailing
//   blanks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "render/header_encoding.h"

namespace {

using namespace filcabex;

constexpr std::string_view kJoin = ",\r\n\t";
constexpr std::string_view kWordStart = "=?iso-8859-1?Q?";
constexpr std::string_view kWordEnd = "?=";

bool IsSeparator(char c) { return c == '\r' || c == '\n' || c == '\t'; }
bool IsPrintable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value with every run of separators replaced by '\n'; with
// `tabRunsStay`, a run of TABs alone is kept as it is.
std::string RunsAsBreaks(std::string_view value, bool tabRunsStay) {
  std::string text;
  std::size_t at = 0;
  while (at < value.size()) {
    if (!IsSeparator(value[at])) {
      text.push_back(value[at++]);
      continue;
    }
    const std::size_t start = at;
    bool breaksLine = false;
    for (; at < value.size() && IsSeparator(value[at]); ++at) breaksLine |= value[at] != '\t';
    if (tabRunsStay && !breaksLine) {
      text.append(value.substr(start, at - start));
    } else {
      text.push_back('\n');
    }
  }
  return text;
}

// Checks that CR and LF occur only inside joins and returns the output with
// each join replaced by '\n'.
std::string JoinsAsBreaks(std::string_view out) {
  std::string text;
  std::size_t at = 0;
  while (at < out.size()) {
    if (out.substr(at, kJoin.size()) == kJoin) {
      text.push_back('\n');
      at += kJoin.size();
      continue;
    }
    FUZZ_CHECK(out[at] != '\r' && out[at] != '\n', "line break outside a join");
    text.push_back(out[at++]);
  }
  return text;
}

bool IsEscapedInWord(unsigned char c) {
  return std::string_view("\"(),<=>?[]_{}").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string DecodePiece(std::string_view piece, bool phrase = false) {
  if (!piece.starts_with(kWordStart)) {
    for (const char c : piece) {
      FUZZ_CHECK(IsPrintable(static_cast<unsigned char>(c)), "raw byte in a literal entry");
    }
    return std::string(piece);
  }
  FUZZ_CHECK(piece.size() >= kWordStart.size() + kWordEnd.size() && piece.ends_with(kWordEnd),
             "encoded word not closed");
  const std::string_view inner =
      piece.substr(kWordStart.size(), piece.size() - kWordStart.size() - kWordEnd.size());
  std::string text;
  bool needed = false;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(inner[i]);
    if (c == '_') {
      text.push_back(' ');
    } else if (c == '=') {
      FUZZ_CHECK(i + 2 < inner.size(), "cut escape in a word");
      const int high = HexValue(inner[i + 1]);
      const int low = HexValue(inner[i + 2]);
      FUZZ_CHECK(high >= 0 && low >= 0, "bad escape in a word");
      const auto byte = static_cast<unsigned char>(high * 16 + low);
      if (!phrase) {
        FUZZ_CHECK(!(byte == 0x20 || (byte > 0x20 && byte < 0x7F && !IsEscapedInWord(byte))),
                   "needless escape in a word");
      }
      text.push_back(static_cast<char>(byte));
      i += 2;
    } else {
      FUZZ_CHECK(c > 0x20 && c < 0x7F && !IsEscapedInWord(c), "character that ends or breaks a word");
      text.push_back(static_cast<char>(c));
    }
  }
  for (const char c : text) needed |= !IsPrintable(static_cast<unsigned char>(c));
  FUZZ_CHECK(needed, "encoded word for a printable entry");
  return text;
}

bool MayPassThrough(std::string_view value) {
  if (value.find("=?") == std::string_view::npos) return false;
  for (const char c : value) {
    if (!IsPrintable(static_cast<unsigned char>(c)) && !IsSeparator(c)) return false;
  }
  return true;
}

bool IsPhraseSafe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!*+-/_=").find(c) != std::string_view::npos;
}

std::vector<std::string_view> SplitAt(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  while (true) {
    const std::size_t next = text.find(separator, at);
    pieces.push_back(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) return pieces;
    at = next + separator.size();
  }
}

// `raw` is the input, `value` its part before the first zero byte.
void CheckAddressList(std::string_view raw, std::string_view value, std::string_view plain) {
  std::string out = "left over";
  EncodeAddressList(raw, out);
  if (MayPassThrough(value)) {
    FUZZ_CHECK(out == plain, "kept address list changed");
    return;
  }
  const std::vector<std::string_view> pieces = SplitAt(out, kJoin);
  const std::vector<std::string_view> plainPieces = SplitAt(plain, kJoin);
  FUZZ_CHECK(pieces.size() == plainPieces.size(), "entries differ in number");
  const std::string entries = RunsAsBreaks(value, false);
  const std::vector<std::string_view> entryTexts = SplitAt(entries, "\n");
  FUZZ_CHECK(entryTexts.size() == pieces.size(), "entries and pieces differ in number");
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    if (piece == plainPieces[i]) continue;
    // "word <address>" or "<address>"
    const std::size_t open = piece.rfind('<');
    FUZZ_CHECK(open != std::string_view::npos && piece.back() == '>', "changed entry without an address");
    const std::string_view address = piece.substr(open);
    for (const char c : address) FUZZ_CHECK(IsPrintable(static_cast<unsigned char>(c)), "raw byte in an address");
    std::string name;
    if (open > 0) {
      FUZZ_CHECK(piece[open - 1] == ' ', "no blank before the address");
      const std::string_view word = piece.substr(0, open - 1);
      FUZZ_CHECK(word.starts_with(kWordStart) && word.ends_with(kWordEnd), "display name is no word");
      const std::string_view inner =
          word.substr(kWordStart.size(), word.size() - kWordStart.size() - kWordEnd.size());
      for (const char c : inner) FUZZ_CHECK(IsPhraseSafe(c), "character a phrase word must escape");
      name = DecodePiece(word, true);
    }
    std::string_view entry = entryTexts[i];
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    FUZZ_CHECK(entry.ends_with(address), "address moved");
    std::string_view before = entry.substr(0, entry.size() - address.size());
    while (!before.empty() && before.back() == ' ') before.remove_suffix(1);
    std::string shown(before);
    if (before.size() >= 2 && before.front() == '"' && before.back() == '"') {
      shown.clear();  // the quotes go, and the backslash of each quoted pair
      for (std::size_t j = 1; j + 1 < before.size(); ++j) {
        if (before[j] == '\\' && j + 2 < before.size()) ++j;
        shown.push_back(before[j]);
      }
    }
    FUZZ_CHECK(shown == name, "display name changed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view value(reinterpret_cast<const char*>(data), size);
  value = value.substr(0, value.find('\0'));
  std::string out = "left over";
  EncodeHeaderValue(std::string_view(reinterpret_cast<const char*>(data), size), out);

  CheckAddressList(std::string_view(reinterpret_cast<const char*>(data), size), value, out);

  if (MayPassThrough(value)) {
    FUZZ_CHECK(JoinsAsBreaks(out) == RunsAsBreaks(value, true), "kept value changed");
    return 0;
  }

  // A literal entry may itself look like an encoded word: it is one only
  // where it is not the entry as it stands.
  const std::string entries = RunsAsBreaks(value, false);
  const std::vector<std::string_view> entryTexts = SplitAt(entries, "\n");
  const std::vector<std::string_view> pieces = SplitAt(out, kJoin);
  FUZZ_CHECK(pieces.size() == entryTexts.size(), "entries and pieces differ in number");
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    FUZZ_CHECK(pieces[i].find_first_of("\r\n\t") == std::string_view::npos, "separator outside a join");
    if (pieces[i] == entryTexts[i]) {
      for (const char c : pieces[i]) {
        FUZZ_CHECK(IsPrintable(static_cast<unsigned char>(c)), "raw byte in a literal entry");
      }
      continue;
    }
    FUZZ_CHECK(DecodePiece(pieces[i]) == entryTexts[i], "decoding differs from the value");
  }
  return 0;
}
