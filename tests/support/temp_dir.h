// A fresh directory of its own in the system's temporary directory, for
// tests on disk. It goes with everything in it when the object goes; where
// a test took the permissions of a directory inside it away, they are given
// back first.
#pragma once

#include <filesystem>

namespace filcabex {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Empty when no directory could be made.
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace filcabex
