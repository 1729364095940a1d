/*
 * Decodes Base64, quoted-printable and encoded words while checking that the input has the exact
 * form the writers should give it, including lines filled as far as they can be. Each decoder
 * stops at the first departure and returns the bytes decoded so far with a message, so the bytes
 * count as a full result only when the error is empty. Two further functions turn an original text
 * into the form a reader gets back, to be compared with decoded bytes.
 */
#include "support/transfer_decoding.h"

#include <cstdint>
#include <vector>

namespace filcabex {
namespace {

// The position of a character is its six-bit value: 'A' is 0, 'a' 26, '0' 52 and '/' 63. The
// padding sign is not among them and is handled apart.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Lower-case digits give -1 on purpose: "=e4" is refused where "=E4" is read as 228.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of the escape "=XX" at `at` of `text`, or -1.
int EscapedByte(std::string_view text, std::size_t at) {
  if (at + 2 >= text.size()) return -1;
  const int high = HexValue(text[at + 1]);
  const int low = HexValue(text[at + 2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The width of the encoded byte that begins `line`: 3 for an escape, 1 for
// any other character, 0 for an empty line.
std::size_t FirstUnitWidth(std::string_view line) {
  if (line.empty()) return 0;
  return line[0] == '=' ? 3 : 1;
}

// Serves both directions: a raw character for which this is false must be escaped, and an escaped
// one for which it is true is needless. A blank is false in both modes, because it is written as
// "_".
bool StandsForItselfInWord(unsigned char c, bool phrase) {
  if (phrase) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!*+-/").find(static_cast<char>(c)) != std::string_view::npos;
  }
  return c > 0x20 && c < 0x7F && std::string_view("\"(),<=>?[]_{}").find(static_cast<char>(c)) == std::string_view::npos;
}

}  // namespace

Decoded DecodeBase64Lines(std::string_view encoded) {
  Decoded d;
  std::size_t at = 0;
  bool padded = false;
  while (at < encoded.size()) {
    const std::size_t end = encoded.find("\r\n", at);
    if (end == std::string_view::npos) return {d.bytes, "line without CR LF"};
    const std::string_view line = encoded.substr(at, end - at);
    at = end + 2;
    if (padded) return {d.bytes, "line after the padded one"};
    if (line.empty() || line.size() % 4 != 0 || line.size() > 76) {
      return {d.bytes, "bad line length " + std::to_string(line.size())};
    }
    // `at` already lies behind this line's CR LF, so it equals the full size only on the last
    // line.
    if (line.size() != 76 && at != encoded.size()) return {d.bytes, "short line before the last"};
    for (std::size_t g = 0; g < line.size(); g += 4) {
      std::uint32_t group = 0;
      int pad = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        const char c = line[g + k];
        std::size_t value = 0;
        if (c == '=') {
          // Padding may take only the third and fourth places of a line's last group. Together
          // with `padded`, which refuses any further line, that leaves only the end of the input.
          if (k < 2 || g + 4 != line.size()) return {d.bytes, "padding inside the line"};
          ++pad;
        } else {
          if (pad != 0) return {d.bytes, "character after padding"};
          value = kAlphabet.find(c);
          if (value == std::string_view::npos) return {d.bytes, std::string("bad character ") + c};
        }
        group = (group << 6) | static_cast<std::uint32_t>(value);
      }
      if (pad > 0) padded = true;
      d.bytes.push_back(static_cast<char>(group >> 16));
      if (pad < 2) d.bytes.push_back(static_cast<char>((group >> 8) & 0xFF));
      if (pad < 1) d.bytes.push_back(static_cast<char>(group & 0xFF));
      // Padding adds zero bits, so what lies below the last byte must be zero. "TWE=" gives
      // 0x4D6100, the bytes 4D 61 and a zero rest; "TWF=" gives 0x4D6140, and the 0x40 left over
      // is an error.
      if ((pad == 2 && (group & 0xFFFF) != 0) || (pad == 1 && (group & 0xFF) != 0)) {
        return {d.bytes, "bits after the last byte"};
      }
    }
  }
  return d;
}

std::string WithLineBreaks(std::string_view text) {
  std::string normal;
  for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
    if (text[i] == '\r') {
      // Skipping the LF makes the pair one break: "a\r\n\rb" becomes "a\n\nb".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      normal.push_back('\n');
    } else {
      normal.push_back(text[i]);
    }
  }
  return normal;
}

Decoded DecodeQuotedPrintableLines(std::string_view encoded) {
  Decoded d;
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < encoded.size();) {
    const std::size_t end = encoded.find("\r\n", at);
    if (end == std::string_view::npos) return {d.bytes, "line without CR LF"};
    lines.push_back(encoded.substr(at, end - at));
    at = end + 2;
  }
  // An empty text still has to come as one empty line, CR LF alone.
  if (lines.empty()) return {d.bytes, "no line at all"};
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string_view line = lines[n];
    const std::string where = " in line " + std::to_string(n + 1);
    if (line.size() > 76) return {d.bytes, "line of " + std::to_string(line.size()) + " characters" + where};
    // An escape ends in a hexadecimal digit: a last "=" is a soft break.
    const bool soft = !line.empty() && line.back() == '=';
    if (soft) {
      line.remove_suffix(1);
      if (n + 1 == lines.size()) return {d.bytes, "soft break on the last line"};
      // With its "=" a line has room for 75 characters. After 73 of them an escape no longer fits
      // (76), so the cut is right, but a plain character would (74). The second condition allows a
      // full line of 75 before an empty one, whose width of 0 would otherwise count as fitting.
      if (line.size() + FirstUnitWidth(lines[n + 1]) <= 75 && !(line.size() == 75 && lines[n + 1].empty())) {
        return {d.bytes, "line cut before it was full" + where};
      }
    } else if (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
      return {d.bytes, "blank before a hard line end" + where};
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      if (c != '=') {
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return {d.bytes, "raw byte " + std::to_string(c) + where};
        d.bytes.push_back(line[i]);
        continue;
      }
      // The soft break is already removed, so an "=" left here must begin a whole escape; "=4" at
      // the end of the line is refused.
      const int byte = EscapedByte(line, i);
      if (byte < 0) return {d.bytes, "bad escape" + where};
      d.bytes.push_back(static_cast<char>(byte));
      i += 2;
    }
    // A soft break joins two lines and adds nothing.
    if (!soft && n + 1 < lines.size()) d.bytes.push_back('\n');
  }
  return d;
}

Decoded DecodeEncodedWords(std::string_view words, bool phrase) {
  Decoded d;
  std::vector<std::string_view> pieces;
  // The loop ends only after storing a piece, so empty input gives one empty piece, which is then
  // refused as no encoded word.
  for (std::size_t at = 0;;) {
    const std::size_t end = words.find("\r\n\t", at);
    pieces.push_back(words.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    at = end + 3;
  }
  std::string_view charset;
  for (std::size_t n = 0; n < pieces.size(); ++n) {
    const std::string_view word = pieces[n];
    const std::size_t question = word.size() > 2 ? word.find('?', 2) : std::string_view::npos;
    // The size check keeps "?Q?" and the closing "?=" from sharing a question mark: "=?x?Q?=" has
    // 7 characters where 8 are needed.
    if (!word.starts_with("=?") || question == std::string_view::npos ||
        word.compare(question, 3, "?Q?") != 0 || word.size() < question + 5 || !word.ends_with("?=")) {
      return {d.bytes, "not an encoded word: " + std::string(word)};
    }
    if (word.size() > 75) return {d.bytes, "word of " + std::to_string(word.size()) + " characters"};
    const std::string_view label = word.substr(2, question - 2);
    if (n > 0 && label != charset) return {d.bytes, "charsets differ between the words"};
    charset = label;
    const std::string_view inner = word.substr(question + 3, word.size() - question - 5);
    if (n + 1 < pieces.size()) {
      const std::string_view next = pieces[n + 1];
      const std::size_t start = next.find("?Q?");
      const std::string_view nextInner = start == std::string_view::npos ? "" : next.substr(start + 3);
      // A next word that is empty or lacks "?Q?" has width 0 and so always fails here, as this
      // word has at most 75 characters.
      if (word.size() + FirstUnitWidth(nextInner) <= 75) return {d.bytes, "word split before it was full"};
    }
    for (std::size_t i = 0; i < inner.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(inner[i]);
      if (c == '_') {
        d.bytes.push_back(' ');
      } else if (c == '=') {
        const int byte = EscapedByte(inner, i);
        if (byte < 0) return {d.bytes, "bad escape in a word"};
        if (byte == ' ' || StandsForItselfInWord(static_cast<unsigned char>(byte), phrase)) {
          return {d.bytes, "needless escape of " + std::to_string(byte)};
        }
        d.bytes.push_back(static_cast<char>(byte));
        i += 2;
      } else if (StandsForItselfInWord(c, phrase)) {
        d.bytes.push_back(static_cast<char>(c));
      } else {
        return {d.bytes, std::string("character that must be escaped: ") + static_cast<char>(c)};
      }
    }
  }
  // The charset depends on the joined text, so it can be checked only after every word: one byte
  // 0x80 anywhere calls for windows-1252 in all of them, while 0x81 or 0xE4 alone leaves
  // iso-8859-1.
  bool windows = false;
  for (const char c : d.bytes) {
    const unsigned char u = static_cast<unsigned char>(c);
    windows |= u >= 0x80 && u < 0xA0 && u != 0x81 && u != 0x8D && u != 0x8F && u != 0x90 && u != 0x9D;
  }
  if (charset != (windows ? "windows-1252" : "iso-8859-1")) return {d.bytes, "charset " + std::string(charset)};
  return d;
}

std::string SeparatorRunsAsBreaks(std::string_view value, bool tabRunsStay) {
  const auto separator = [](char c) { return c == '\r' || c == '\n' || c == '\t'; };
  std::string text;
  std::size_t at = 0;
  while (at < value.size()) {
    if (!separator(value[at])) {
      text.push_back(value[at++]);
      continue;
    }
    const std::size_t start = at;
    bool breaksLine = false;
    // Takes in the whole run and notes whether it holds more than TABs. "a\r\n\tb" becomes "a\nb"
    // in either mode; "a\t\tb" stays as it is with `tabRunsStay` and becomes "a\nb" without.
    for (; at < value.size() && separator(value[at]); ++at) breaksLine |= value[at] != '\t';
    if (tabRunsStay && !breaksLine) {
      text.append(value.substr(start, at - start));
    } else {
      text.push_back('\n');
    }
  }
  return text;
}

}  // namespace filcabex
