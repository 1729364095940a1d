/*
 * Cuts path text at its last separator and converts between text and std::filesystem::path. Both
 * halves of a split come from one index, so DirectoryPart followed by BaseName gives the input
 * back unchanged. On Windows, PathText undoes PathFromStoreText byte for byte, since both rely on
 * the Windows1252Character table.
 */
#include "common/paths.h"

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
  for (const char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    characters.push_back(static_cast<wchar_t>(IsWindows1252Only(byte) ? Windows1252Character(byte) : byte));
  }
  return std::filesystem::path(characters);
}

std::string PathText(const std::filesystem::path& path) {
  std::string text;
  for (const wchar_t c : path.native()) {
    char byte = '?';
    if (c <= 0xFF) {
      byte = static_cast<char>(c);
    } else {
      // Unassigned table entries are 0 and cannot match here, as c is above 0xFF; U+20AC is found
      // at 0x80.
      for (unsigned b = 0x80; b < 0xA0; ++b) {
        if (Windows1252Character(static_cast<unsigned char>(b)) == static_cast<char32_t>(c)) byte = static_cast<char>(b);
      }
    }
    text.push_back(byte);
  }
  return text;
}

#else

std::filesystem::path PathFromArgument(std::string_view argument) {
  return std::filesystem::path(std::string(argument));
}

std::filesystem::path PathFromStoreText(std::string_view bytes) {
  return std::filesystem::path(std::string(bytes));
}

std::string PathText(const std::filesystem::path& path) { return path.string(); }

#endif

}  // namespace filcabex
