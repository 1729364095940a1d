// The real file system: files and directories on disk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "common/file_system.h"
#include "common/thread_annotations.h"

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
//
// What KeepDurable asks for is brought onto the disk in one of two ways:
// kWholeFileSystems (Linux) lets MakeDurable write out, once each, the
// file systems the run wrote on; kEachFile lets the writing threads bring
// each file onto the disk before it takes its name, and MakeDurable then
// each directory in which names or directories were made.
class DiskFileSystem final : public FileSystem {
 public:
  enum class SyncMethod { kWholeFileSystems, kEachFile };
  // The platform's way: kWholeFileSystems where it has it (elsewhere a
  // file system asked for it syncs each file).
  static SyncMethod PlatformSyncMethod();

  explicit DiskFileSystem(SyncMethod syncMethod = PlatformSyncMethod());
  ~DiskFileSystem() override;
  DiskFileSystem(const DiskFileSystem&) = delete;
  DiskFileSystem& operator=(const DiskFileSystem&) = delete;

  FileResult<std::unique_ptr<ByteSource>> OpenForReading(const std::filesystem::path& path) override;
  std::vector<DirectoryEntry> ListDirectory(const std::filesystem::path& directory) override;
  FileStatus CreateDirectory(const std::filesystem::path& path) override;
  FileStatus CreateDirectories(const std::filesystem::path& path) override;
  FileResult<std::unique_ptr<OutputFile>> CreateOutputFile(const OutputName& name) override;
  FileStatus RemoveFile(const std::filesystem::path& path) override;
  LeftoverFiles RemoveLeftovers(const std::filesystem::path& directory) override;
  // Files may be opened by several threads at once, and written and closed
  // by others.
  bool SharedByThreads() const override { return true; }
  bool OpensOnThreads() const override { return true; }
  void WriteOnCallingThreads() override;
  void KeepDurable() override { durable_ = true; }
  FileStatus MakeDurable() override;

 private:
  // Notes a directory whose entries changed, for MakeDurable.
  void Changed(const std::filesystem::path& directory) REQUIRES(openingMutex_);

  FileStatus MakeDirectory(const std::filesystem::path& path, bool withParents) EXCLUDES(openingMutex_);
  // Drops the directory handles kept from the last openings.
  void ForgetDirectory() REQUIRES(openingMutex_);

  std::shared_ptr<disk::Directory> DirectoryOf(const std::filesystem::path& path) REQUIRES(openingMutex_);

  std::shared_ptr<WriteBehind> writer_;
  // The directories of the last files opened for writing, with their
  // handles where the platform has them; files on their way keep them too.
  std::array<std::shared_ptr<disk::Directory>, 8> directories_ GUARDED_BY(openingMutex_);
  std::uint64_t temporaries_ GUARDED_BY(openingMutex_) = 0;  // temporary names handed out
  // For threads that open files at once (the opening itself runs outside
  // it).
  Mutex openingMutex_;
  const SyncMethod syncMethod_;
  bool durable_ = false;  // KeepDurable was called
  // The directories whose entries changed since KeepDurable, as given.
  std::vector<std::filesystem::path> changed_ GUARDED_BY(openingMutex_);
  std::set<std::filesystem::path> changedSet_ GUARDED_BY(openingMutex_);
  const TemporaryOwner owner_;     // this run, in its temporary names
};

}  // namespace filcabex
