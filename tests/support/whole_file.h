// Whole files of the tests and their tools, read and written byte for byte
// (no text-mode translation on any platform), straight through the
// standard library: for setting up and checking files on disk around a
// run, never for the program's own input and output.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace filcabex {

// The bytes of the file, or nothing when it cannot be read.
std::optional<std::string> TryReadWholeFile(const std::filesystem::path& path);
// The bytes of the file; empty when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);
// Replaces the file with `bytes`; false when it could not be written whole.
bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace filcabex
