// The header value encoder on arbitrary bytes (the value ends at its first
// zero byte).
//
// Properties:
// - Without "=?" in the value: the output is printable ASCII except for the
//   ",\r\n\t" joins and the "\r\n\t" between the encoded words of one
//   entry. Split at the joins, every piece is either a literal entry or
//   encoded words ("=?iso-8859-1?Q?...?=", or "=?windows-1252?Q?...?=" for a
//   text with a byte 0x80-0x9F that Windows-1252 assigns), words only where
//   the entry holds a byte outside printable ASCII, each at most 75
//   characters and as full as whole characters allow, with nothing in them
//   that could end a word or mean something in a header. Decoding the
//   pieces and putting a line break for each join gives the value with each
//   run of CR, LF and TAB as one line break.
// - With "=?" and nothing but printable ASCII, CR, LF and TAB: the bytes
//   are kept; CR and LF appear only inside joins, and with each join as a
//   line break the output is the value with each run of CR, LF and TAB that
//   holds a CR or an LF as one line break (runs of TABs alone stay as they
//   are). With "=?" and any other byte the value is encoded as above.
// - As an address list, each piece is what the plain encoding gives for its
//   entry, or the entry's display name and angle address: for a printable
//   entry the name in double quotes (what a reader unquotes is the name as
//   stored), for another one phrase-safe words, which decoded give the name
//   (quoted in the entry or not), the entry without its trailing blanks put
//   back together. A printable name left as it is is one a reader reads
//   whole: empty, one quoted string, or free of "():;@[]" and quotes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "render/header_encoding.h"
#include "support/transfer_decoding.h"

namespace {

using namespace filcabex;

constexpr std::string_view kJoin = ",\r\n\t";
constexpr std::string_view kNextWord = "\r\n\t";

bool IsSeparator(char c) { return c == '\r' || c == '\n' || c == '\t'; }
bool IsPrintable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// Checks that CR and LF occur only inside joins (and, with `words`, between
// encoded words) and returns the output with each join replaced by '\n'.
std::string JoinsAsBreaks(std::string_view out, bool words) {
  std::string text;
  std::size_t at = 0;
  while (at < out.size()) {
    if (out.substr(at, kJoin.size()) == kJoin) {
      text.push_back('\n');
      at += kJoin.size();
      continue;
    }
    if (words && out.substr(at, kNextWord.size()) == kNextWord) {
      FUZZ_CHECK(at >= 2 && out.substr(at - 2, 2) == "?=" && out.substr(at + 3, 2) == "=?",
                 "line break between other than encoded words");
      text.append(kNextWord);
      at += kNextWord.size();
      continue;
    }
    FUZZ_CHECK(out[at] != '\r' && out[at] != '\n', "line break outside a join");
    text.push_back(out[at++]);
  }
  return text;
}

// The text of an entry's encoded words.
std::string DecodePiece(std::string_view piece, bool phrase = false) {
  const Decoded words = DecodeEncodedWords(piece, phrase);
  FUZZ_CHECK(words.Ok(), "encoded words: " + words.error);
  bool needed = false;
  for (const char c : words.bytes) needed |= !IsPrintable(static_cast<unsigned char>(c));
  FUZZ_CHECK(needed, "encoded word for a printable entry");
  return words.bytes;
}

bool MayPassThrough(std::string_view value) {
  if (value.find("=?") == std::string_view::npos) return false;
  for (const char c : value) {
    if (!IsPrintable(static_cast<unsigned char>(c)) && !IsSeparator(c)) return false;
  }
  return true;
}

// One quoted string: its only quotes that no backslash escapes are its
// first and its last byte.
bool IsOneQuotedString(std::string_view name) {
  std::vector<std::size_t> quotes;
  bool escaped = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!escaped && name[i] == '"') quotes.push_back(i);
    escaped = !escaped && i > 0 && quotes.size() == 1 && name[i] == '\\';
  }
  return name.size() >= 2 && quotes.size() == 2 && quotes[0] == 0 && quotes[1] == name.size() - 1;
}

// A display name a reader reads whole as it stands.
bool ReadWhole(std::string_view name) {
  return name.empty() || IsOneQuotedString(name) || name.find_first_of("():;@[]\"") == std::string_view::npos;
}

// The entry as name and "<address>", blanks after each dropped; false when
// it does not end in an angle address.
bool SplitEntry(std::string_view entry, std::string_view& name, std::string_view& address) {
  while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
  const std::size_t open = entry.rfind('<');
  if (entry.empty() || entry.back() != '>' || open == std::string_view::npos) return false;
  address = entry.substr(open);
  name = entry.substr(0, open);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return true;
}

bool IsPrintableText(std::string_view text) {
  for (const char c : text) {
    if (!IsPrintable(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A printable entry as the address list writes it: as it stands, or with
// its display name quoted where a reader would cut it.
void CheckPrintableEntry(std::string_view entry, std::string_view piece, bool kept) {
  std::string_view name, address;
  if (!SplitEntry(entry, name, address)) {
    FUZZ_CHECK(piece == entry, "printable entry without an address changed");
    return;
  }
  if (piece == entry) {
    // In a value kept as encoded, a name holding "=?" keeps its form.
    FUZZ_CHECK(ReadWhole(name) || (kept && name.find("=?") != std::string_view::npos),
               "display name a reader would cut left unquoted");
    return;
  }
  FUZZ_CHECK(!ReadWhole(name), "display name quoted that a reader reads whole");
  FUZZ_CHECK(piece.size() > address.size() + 3 && piece.ends_with(address) && piece.front() == '"' &&
                 piece.substr(piece.size() - address.size() - 2, 2) == "\" ",
             "quoted display name has not the form \"...\" <address>");
  const std::string_view quoted = piece.substr(1, piece.size() - address.size() - 3);
  std::string unquoted;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    FUZZ_CHECK(quoted[i] != '"', "quote unescaped inside the display name");
    if (quoted[i] == '\\') {
      FUZZ_CHECK(i + 1 < quoted.size() && (quoted[i + 1] == '"' || quoted[i + 1] == '\\'), "stray backslash");
      ++i;
    }
    unquoted.push_back(quoted[i]);
  }
  FUZZ_CHECK(unquoted == name, "quoted display name reads otherwise");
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
    // Entries are the stretches between CR, LF and TAB; they keep their
    // bytes but for quotes around a name a reader would cut, and the
    // separators are written as the plain encoding writes them.
    JoinsAsBreaks(out, false);
    const std::string_view written = out;
    std::size_t at = 0;
    std::size_t v = 0;
    while (v < value.size()) {
      if (IsSeparator(value[v])) {
        std::size_t end = v;
        bool breaksLine = false;
        for (; end < value.size() && IsSeparator(value[end]); ++end) breaksLine |= value[end] != '\t';
        const std::string_view separator = breaksLine ? kJoin : value.substr(v, end - v);
        FUZZ_CHECK(written.substr(at, separator.size()) == separator, "separator of a kept list changed");
        at += separator.size();
        v = end;
        continue;
      }
      std::size_t end = v;
      while (end < value.size() && !IsSeparator(value[end])) ++end;
      const std::size_t pieceEnd = std::min({written.find(kJoin, at), written.find('\t', at), written.size()});
      CheckPrintableEntry(value.substr(v, end - v), written.substr(at, pieceEnd - at), true);
      at = pieceEnd;
      v = end;
    }
    FUZZ_CHECK(at == written.size(), "kept list longer than its entries");
    return;
  }
  const std::vector<std::string_view> pieces = SplitAt(out, kJoin);
  const std::vector<std::string_view> plainPieces = SplitAt(plain, kJoin);
  FUZZ_CHECK(pieces.size() == plainPieces.size(), "entries differ in number");
  const std::string entries = SeparatorRunsAsBreaks(value, false);
  const std::vector<std::string_view> entryTexts = SplitAt(entries, "\n");
  FUZZ_CHECK(entryTexts.size() == pieces.size(), "entries and pieces differ in number");
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    const std::string_view entry = entryTexts[i];
    if (IsPrintableText(entry)) {
      CheckPrintableEntry(entry, piece, false);
      continue;
    }
    if (piece == plainPieces[i]) continue;
    // "words <address>" or "<address>"
    const std::size_t open = piece.rfind('<');
    FUZZ_CHECK(open != std::string_view::npos && piece.back() == '>', "changed entry without an address");
    const std::string_view address = piece.substr(open);
    FUZZ_CHECK(IsPrintableText(address), "raw byte in an address");
    std::string name;
    if (open > 0) {
      FUZZ_CHECK(piece[open - 1] == ' ', "no blank before the address");
      name = DecodePiece(piece.substr(0, open - 1), true);
    }
    std::string_view storedName, storedAddress;
    FUZZ_CHECK(SplitEntry(entry, storedName, storedAddress) && storedAddress == address, "address moved");
    std::string shown(storedName);
    if (storedName.size() >= 2 && storedName.front() == '"' && storedName.back() == '"') {
      shown.clear();  // the quotes go, and the backslash of each quoted pair
      for (std::size_t j = 1; j + 1 < storedName.size(); ++j) {
        if (storedName[j] == '\\' && j + 2 < storedName.size()) ++j;
        shown.push_back(storedName[j]);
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
    FUZZ_CHECK(JoinsAsBreaks(out, false) == SeparatorRunsAsBreaks(value, true), "kept value changed");
    return 0;
  }

  // A literal entry may itself look like an encoded word: it is one only
  // where it is not the entry as it stands.
  JoinsAsBreaks(out, true);
  const std::string entries = SeparatorRunsAsBreaks(value, false);
  const std::vector<std::string_view> entryTexts = SplitAt(entries, "\n");
  const std::vector<std::string_view> pieces = SplitAt(out, kJoin);
  FUZZ_CHECK(pieces.size() == entryTexts.size(), "entries and pieces differ in number");
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i] == entryTexts[i]) {
      FUZZ_CHECK(IsPrintableText(pieces[i]), "raw byte in a literal entry");
      continue;
    }
    FUZZ_CHECK(DecodePiece(pieces[i]) == entryTexts[i], "decoding differs from the value");
  }
  return 0;
}
