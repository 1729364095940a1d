#include "common/paths.h"

#include <optional>

#include "common/text.h"

namespace filcabex {
namespace {

std::size_t AfterLastSeparator(std::string_view path) {
  // Counting one past the character tested keeps the unsigned index from wrapping; "a/b" gives 2,
  // and so does "a/", which leaves an empty base name.
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return i;
  }
  return 0;
}

}  // namespace

std::string_view BaseName(std::string_view path) { return path.substr(AfterLastSeparator(path)); }

std::string_view DirectoryPart(std::string_view path) {
  return path.substr(0, AfterLastSeparator(path));
}

#if defined(_WIN32)

std::filesystem::path PathFromArgument(std::string_view argument) {
  return std::filesystem::path(std::u8string(argument.begin(), argument.end()));
}

std::filesystem::path PathFromStoreText(std::string_view bytes) {
  std::wstring characters;
  characters.reserve(bytes.size());
  for (const char c : bytes) characters.push_back(static_cast<wchar_t>(StoreTextCharacter(static_cast<unsigned char>(c))));
  return std::filesystem::path(characters);
}

std::string PathText(const std::filesystem::path& path) {
  std::string text;
  for (const wchar_t c : path.native()) {
    const std::optional<unsigned char> byte = StoreTextByte(static_cast<char32_t>(c));
    text.push_back(byte ? static_cast<char>(*byte) : '?');
  }
  return text;
}

#else

std::filesystem::path PathFromArgument(std::string_view argument) {
  return std::filesystem::path(std::string(argument));
}

std::filesystem::path PathFromStoreText(std::string_view bytes) {
  std::string name;
  name.reserve(bytes.size());
  for (const char c : bytes) AppendUtf8(StoreTextCharacter(static_cast<unsigned char>(c)), name);
  return std::filesystem::path(std::move(name));
}

namespace {

// The character of the UTF-8 sequence at `at`, and its length; nothing for
// a byte that starts no well-formed sequence (overlong forms and
// surrogates included) or a character beyond U+FFFF, which no console byte
// stands for anyway.
std::optional<char32_t> Utf8Character(std::string_view text, std::size_t at, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char first = byte(0);
  if (first < 0x80) {
    length = 1;
    return first;
  }
  const auto continues = [&](std::size_t i) { return at + i < text.size() && (byte(i) & 0xC0) == 0x80; };
  if (first >= 0xC2 && first < 0xE0 && continues(1)) {
    length = 2;
    return static_cast<char32_t>(((first & 0x1Fu) << 6) | (byte(1) & 0x3Fu));
  }
  if (first >= 0xE0 && first < 0xF0 && continues(1) && continues(2)) {
    const char32_t c = ((first & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    if (c < 0x800 || (c >= 0xD800 && c < 0xE000)) return std::nullopt;
    length = 3;
    return c;
  }
  return std::nullopt;
}

}  // namespace

std::string PathText(const std::filesystem::path& path) {
  // The console speaks the store's character set. A path in UTF-8 whose
  // every character has a byte there (every name made from store text, and
  // most names people give) is written in those bytes, so that a terminal
  // shows its real characters; any other path is written as the bytes it
  // is.
  const std::string& bytes = path.native();
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t length = 0;
    const std::optional<char32_t> character = Utf8Character(bytes, at, length);
    const std::optional<unsigned char> byte = character ? StoreTextByte(*character) : std::nullopt;
    if (!byte) return bytes;
    text.push_back(static_cast<char>(*byte));
    at += length;
  }
  return text;
}

#endif

}  // namespace filcabex
