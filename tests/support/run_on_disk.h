// Runs whole conversions on the real files of this machine (DiskFileSystem),
// for the tests that need a real disk: the console text and standard error
// are returned for inspection.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace filcabex {

struct DiskRun {
  int status = -1;
  std::string console;
  std::string errors;  // standard error
};

// Runs the program with `arguments`.
DiskRun RunOnDisk(const std::vector<std::string>& arguments);

// The command-line argument that names `path`, as the program is handed
// it: its bytes on POSIX, its characters in UTF-8 on Windows.
std::string ArgumentFor(const std::filesystem::path& path);

}  // namespace filcabex
