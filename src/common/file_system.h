// The files a conversion touches: the store it reads, the one directory it
// creates and the files it writes. DiskFileSystem (common/disk_file_system.h)
// is the real thing; the tests and fuzzers keep everything in memory
// (tests/support/memory_file_system.h).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_io.h"
#include "common/file_status.h"
#include "common/output_file.h"

namespace filcabex {

// What RemoveLeftovers found: the leftovers it removed, and the temporary
// files of other runs (of other hosts, or of processes that still run) it
// left alone.
struct LeftoverFiles {
  std::size_t removed = 0;
  std::size_t ofOtherRuns = 0;
};

// One entry of a directory: its name in the directory, and whether it is
// a directory itself (otherwise a file).
struct DirectoryEntry {
  std::filesystem::path name;
  bool directory = false;
};

// Every operation that can fail returns its outcome with the system's text
// for the cause ("No such file or directory", "Permission denied", ...),
// for the reports on standard error (common/file_status.h).
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual FileResult<std::unique_ptr<ByteSource>> OpenForReading(const std::filesystem::path& path) = 0;
  // Creates one directory level; an existing directory is fine. Fails when
  // there is no directory of that name afterwards.
  virtual FileStatus CreateDirectory(const std::filesystem::path& path) = 0;
  // Creates the directory and every missing one above it.
  virtual FileStatus CreateDirectories(const std::filesystem::path& path) = 0;
  // Opens a new output file that takes a name of the series of `name` only
  // when it is closed complete (common/output_file.h). Until then it has
  // no name at all where the system makes such files (on Linux, a file in
  // `name.directory` that a link names at the end); elsewhere, and in
  // memory, it has a temporary name in `name.temporaryDirectory` (or
  // `name.directory`).
  virtual FileResult<std::unique_ptr<OutputFile>> CreateOutputFile(const OutputName& name) = 0;
  // The same for a file of the name `path` (OutputName::Of).
  FileResult<std::unique_ptr<OutputFile>> OpenForWriting(const std::filesystem::path& path) {
    return CreateOutputFile(OutputName::Of(path));
  }
  virtual FileStatus RemoveFile(const std::filesystem::path& path) = 0;
  // Removes the temporary files that earlier runs of this program on this
  // host left in `directory` (cut off by a power loss or a kill) and no
  // other file (output_file.h: JudgeLeftover); this run's own files, and
  // those of other hosts and of processes that still run, stay.
  virtual LeftoverFiles RemoveLeftovers(const std::filesystem::path& directory) = 0;
  // The files and directories in `directory`, in no particular order;
  // none when it does not exist or cannot be read.
  virtual std::vector<DirectoryEntry> ListDirectory(const std::filesystem::path& directory) = 0;

  // From now on, the files and directories made are noted, so that
  // MakeDurable can bring them onto the disk. Called before the first of
  // them is made.
  virtual void KeepDurable() {}
  // Once every file made since KeepDurable is closed: brings all of them,
  // their names and the directories made onto the disk, so that a power
  // loss from now on takes nothing of them. Fails when the system says it
  // could not.
  virtual FileStatus MakeDurable() { return {}; }

  // Whether one thread may open output files (and make directories) while
  // other threads write and close the files opened before, each file used
  // by one thread at a time, and read the sources opened before. Otherwise
  // every call must come from one thread at a time.
  virtual bool SharedByThreads() const { return false; }
  // Beyond that, whether several threads may open output files at once in
  // directories made before.
  virtual bool OpensOnThreads() const { return false; }
  // Files opened from now on are written and closed by the thread that
  // writes them, with no thread of the file system writing behind it: for
  // a caller that writes from threads of its own, or wants one thread.
  virtual void WriteOnCallingThreads() {}
};

// Whether the reason of a failure (FileStatus::reason) says that the
// place cannot be written for want of rights: a read-only file system, or
// no permission.
bool IsReadOnlyReason(std::string_view reason);

}  // namespace filcabex
