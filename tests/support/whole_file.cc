/*
 * Moves whole files through binary standard streams, with open and write failures showing only in
 * the return value.
 */
#include "support/whole_file.h"

#include <fstream>
#include <iterator>

namespace filcabex {

std::optional<std::string> TryReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The extra parentheses keep this from parsing as a function declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::string ReadWholeFile(const std::filesystem::path& path) { return TryReadWholeFile(path).value_or(""); }

bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes and sets failbit if that fails, so the result below covers
  // late write errors too.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace filcabex
