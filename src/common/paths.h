// Splitting and joining paths of this machine. On Windows both '\' and '/'
// separate path components; elsewhere only '/'. Names found inside the store
// (attachment paths) are not paths of this machine and are split elsewhere.
#pragma once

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

}  // namespace filcabex
