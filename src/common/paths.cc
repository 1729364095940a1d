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

}  // namespace filcabex
