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
// conversions between them and text.
// - A command-line argument becomes the path it names: on POSIX its bytes,
//   on Windows the characters it spells (the program hands them over in
//   UTF-8), so that any Unicode name works.
// - A name taken from the store (such as the mailbox name) becomes the
//   characters its bytes stand for in Windows-1252, the character set the
//   store was written in: ISO-8859-1 with the euro sign, quotes and dashes
//   in 0x80-0x9F (the five bytes Windows-1252 leaves unassigned stay the
//   control characters of ISO-8859-1). On POSIX the name is those
//   characters in UTF-8, the encoding of file names there; on Windows the
//   characters themselves.
// - PathText gives a path as console text, in bytes of that character set.
//   On Windows a character it has none for is "?"; on POSIX a path with
//   such a character, or with bytes that are not UTF-8, is given as the
//   bytes it is.
std::filesystem::path PathFromArgument(std::string_view argument);
std::filesystem::path PathFromStoreText(std::string_view bytes);
std::string PathText(const std::filesystem::path& path);

}  // namespace filcabex
