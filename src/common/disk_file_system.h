// The real file system: files and directories on disk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "common/file_system.h"

namespace filcabex {

namespace disk {
struct Directory;
}  // namespace disk
class WriteBehind;

// Files on disk. A file for writing is opened at once, by the caller; what
// is written to it goes behind (common/disk_output_file.h), through the one
// writing thread of the file system, whose limits are those of
// common/write_behind.h. Files are opened through a handle of their
// directory where the platform has one (common/disk_platform.h), and the
// handles of the last few directories are kept from one opening to the
// next. The store is read through common/disk_file_source.h.
//
// Sinks may outlive the file system, and the writing thread with them.
// A DiskFileSystem is called by one thread at a time; the files it opened
// may be written and closed by other threads meanwhile, each by one. After
// WriteOnCallingThreads, the files opened from then on are written and
// closed by whoever writes them, without the writing thread.
class DiskFileSystem final : public FileSystem {
 public:
  DiskFileSystem();
  ~DiskFileSystem() override;
  DiskFileSystem(const DiskFileSystem&) = delete;
  DiskFileSystem& operator=(const DiskFileSystem&) = delete;

  std::unique_ptr<ByteSource> OpenForReading(const std::filesystem::path& path) override;
  bool CreateDirectory(const std::filesystem::path& path) override;
  bool CreateDirectories(const std::filesystem::path& path) override;
  std::unique_ptr<OutputFile> CreateOutputFile(const OutputName& name) override;
  bool RemoveFile(const std::filesystem::path& path) override;
  std::size_t RemoveLeftovers(const std::filesystem::path& directory) override;
  // One thread opens; the files opened may be written and closed by others.
  bool SharedByThreads() const override { return true; }
  void WriteOnCallingThreads() override;

 private:
  bool MakeDirectory(const std::filesystem::path& path, bool withParents);
  // Drops the directory handle kept from the last opening.
  void ForgetDirectory();

  std::shared_ptr<disk::Directory> DirectoryOf(const std::filesystem::path& path);

  std::shared_ptr<WriteBehind> writer_;
  // The directories of the last files opened for writing, with their
  // handles where the platform has them; files on their way keep them too.
  std::array<std::shared_ptr<disk::Directory>, 8> directories_;
  std::uint64_t temporaries_ = 0;  // temporary names handed out
};

}  // namespace filcabex
