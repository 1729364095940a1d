#include "common/paths.h"

namespace filcabex {
namespace {

std::size_t AfterLastSeparator(std::string_view path) {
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
  for (const char c : bytes) characters.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return std::filesystem::path(characters);
}

std::string PathText(const std::filesystem::path& path) {
  std::string text;
  for (const wchar_t c : path.native()) text.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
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
