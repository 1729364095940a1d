// Splitting and joining paths of this machine. On Windows both '\' and '/'
// separate path components; elsewhere only '/'. Names found inside the store
// (attachment paths) are not paths of this machine and are split elsewhere.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace filcabex {

#if defined(_WIN32)
inline constexpr char kNativeSeparator = '\\';
inline constexpr bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
#else
inline constexpr char kNativeSeparator = '/';
inline constexpr bool IsPathSeparator(char c) { return c == '/'; }
#endif

// The text after the last separator (the whole path when it has none).
std::string_view BaseName(std::string_view path);

// The text up to and including the last separator (empty when it has none).
std::string_view DirectoryPart(std::string_view path);

// Paths are std::filesystem::path inside the program; these are the only
// conversions between them and text. On POSIX a path is its bytes, and all
// three are plain copies. On Windows:
// - a command-line argument (the program hands them over in UTF-8) becomes
//   the characters it spells, so that any Unicode name works;
// - a name taken from the store (such as the mailbox name) becomes the
//   characters its bytes stand for in Windows-1252, the character set the
//   store was written in: ISO-8859-1 with the euro sign, quotes and dashes
//   in 0x80-0x9F (the five bytes Windows-1252 leaves unassigned stay the
//   control characters of ISO-8859-1);
// - PathText gives a path's characters as bytes of that character set, the
//   one of all console text, with "?" for those it has none for.
std::filesystem::path PathFromArgument(std::string_view argument);
std::filesystem::path PathFromStoreText(std::string_view bytes);
std::string PathText(const std::filesystem::path& path);

}  // namespace filcabex
