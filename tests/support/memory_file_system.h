// The file system of the tests and fuzzers: every file and directory in
// memory, so that a whole conversion runs without a disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "common/file_system.h"
#include "common/output_file.h"

namespace filcabex {

// Files live in a map from path to content, the paths as PathText
// (common/paths.h) gives them. A file can only be written in a directory
// that exists (created, or listed in `directories` beforehand): the text
// before the last separator of this machine (DirectoryPart in
// common/paths.h). A path with no directory part counts as lying in the
// working directory, which exists. A directory cannot be made where a file
// lies, nor inside a file.
//
// Threads may share it (SharedByThreads): one thread opens files and makes
// directories while others write, close and drop the files opened before.
// A lock guards the maps below and everything a file does to them. The
// maps themselves are read and set by the tests before the run and after
// it, when no thread of the run is left, and so is the whole object when
// it is copied or moved.
class MemoryFileSystem final : public FileSystem {
 public:
  std::map<std::string, std::string> files;
  std::set<std::string> directories;
  // The modification times given to files (OutputFile::SetTime), by path.
  std::map<std::string, std::int64_t> times;
  // Whether KeepDurable was called, and how often MakeDurable.
  bool keptDurable = false;
  int madeDurable = 0;
  // Files that cannot be read to be compared with a file that finds their
  // name taken (held open without sharing by another program, on Windows).
  std::set<std::string> unreadable;

  FileResult<std::unique_ptr<ByteSource>> OpenForReading(const std::filesystem::path& path) override;
  FileStatus CreateDirectory(const std::filesystem::path& path) override;
  FileStatus CreateDirectories(const std::filesystem::path& path) override;
  FileResult<std::unique_ptr<OutputFile>> CreateOutputFile(const OutputName& name) override;
  FileStatus RemoveFile(const std::filesystem::path& path) override;
  // The temporary files of the directory judged as the disk judges them
  // (JudgeLeftover), as if this file system's run were `owner` and the
  // processes of `runningProcesses` ran on its host.
  LeftoverFiles RemoveLeftovers(const std::filesystem::path& directory) override;
  TemporaryOwner owner{"memory", 1, "00000000000000aa"};
  std::set<std::uint64_t> runningProcesses;
  std::vector<DirectoryEntry> ListDirectory(const std::filesystem::path& directory) override;
  bool SharedByThreads() const override { return true; }
  void KeepDurable() override { keptDurable = true; }
  FileStatus MakeDurable() override {
    ++madeDurable;
    return {};
  }

 private:
  class File;
  class Part;
  // A lock that a copy of the file system does not share: copies are made
  // while no thread runs, and each copy guards its own maps.
  struct Lock {
    Lock() = default;
    Lock(const Lock&) {}
    Lock& operator=(const Lock&) { return *this; }
    std::mutex mutex;
  };

  std::unique_lock<std::mutex> Hold() { return std::unique_lock<std::mutex>(lock_.mutex); }
  // CreateDirectory and CreateDirectories with the lock held.
  FileStatus MakeDirectory(const std::filesystem::path& where);
  FileStatus MakeDirectories(const std::filesystem::path& where);

  Lock lock_;
  std::uint64_t temporaries_ = 0;
};

}  // namespace filcabex
