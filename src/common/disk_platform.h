// The platform's calls on files, directories and processes: what the disk
// file system does differently on POSIX systems and on Windows, kept here
// and nowhere else of it.
//
// Paths are std::filesystem::path: their bytes on POSIX, their characters
// on Windows. A call that fails leaves the error number in errno, unless it
// returns one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace filcabex::disk {

// The system's text for an error number.
std::string ErrnoText(int number);

struct FileCloser {
  void operator()(std::FILE* file) const;
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// fopen of a path.
std::FILE* OpenFile(const std::filesystem::path& path, const char* mode);
// Seeks and positions past 2 GiB.
bool SeekFile(std::FILE* file, std::uint64_t position, int whence);
std::uint64_t TellFile(std::FILE* file);

// A directory whose files the calls below reach through a handle of it
// where the platform has one, so that no call walks the whole path again.
// The handle is closed with the object.
struct Directory {
  Directory() = default;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory();

  std::filesystem::path path;
  int handle = -1;  // POSIX: the directory's handle; -1: none, the path is used
};
std::shared_ptr<Directory> OpenDirectory(const std::filesystem::path& path);

// Creates `file` in `directory` for writing; it must not exist yet.
FileHandle CreateNew(const Directory& directory, const std::filesystem::path& file);
FileHandle OpenToRead(const Directory& directory, const std::filesystem::path& file);
void RemoveIn(const Directory& directory, const std::filesystem::path& file);
// Moves `from` in `fromDir` to `to` in `toDir` unless `to` exists: 0, or the
// error number (EEXIST when `to` is taken). Where the system has no such
// rename, a hard link and the removal of the old name do the same.
int MoveUnlessTaken(const Directory& fromDir, const std::filesystem::path& from, const Directory& toDir,
                    const std::filesystem::path& to);
// Creates a file without a name in `directory`, for writing, where the
// system has such files (Linux): it takes a name only through
// LinkUnlessTaken, and leaves nothing behind if it is closed before, or the
// process ends. Null where the system or the file system has none, or
// cannot name one later: a file of a temporary name does instead.
FileHandle CreateUnnamed(const Directory& directory);
// Gives the open unnamed `file` the name `to` in `toDir` unless `to`
// exists: 0, or the error number (EEXIST when `to` is taken).
int LinkUnlessTaken(std::FILE* file, const Directory& toDir, const std::filesystem::path& to);
// The same through the file's name in /proc alone, as LinkUnlessTaken does
// where the system does not let the process name a file by its handle.
int LinkThroughProc(std::FILE* file, const Directory& toDir, const std::filesystem::path& to);
// Compares the open unnamed `file` with the file `other`: 0 when they hold
// the same bytes, EEXIST when they do not (or `other` is a directory, or
// gone), or the error number that kept them from being read (a file held
// open by another program without sharing, on Windows).
int CompareWithUnnamed(std::FILE* file, const Directory& otherDir, const std::filesystem::path& other);
// The same for two files of names.
int CompareContent(const Directory& oneDir, const std::filesystem::path& one, const Directory& otherDir,
                   const std::filesystem::path& other);
// Gives an open file its modification and access time.
void SetFileTime(std::FILE* file, std::int64_t seconds);
// Gives the file `file` in `directory` its modification and access time.
void SetTimeOf(const Directory& directory, const std::filesystem::path& file, std::int64_t seconds);
// Cuts an open file back to its first `size` bytes, and places the next
// write there.
bool CutBack(std::FILE* file, std::uint64_t size);

// Moves an empty file `file` of `directory` out of the way, by way of the
// name `aside` in the same directory, and removes it: true when it was
// empty and is gone, so that the name is free. A file found not empty is
// never removed: it goes back to its name (or, taken meanwhile, stays
// under `aside`).
bool TakeBackEmpty(const Directory& directory, const std::filesystem::path& file, const std::filesystem::path& aside);

// Brings an open file's bytes and its size onto the disk (fsync; on macOS
// the drive's cache too; on Windows FlushFileBuffers): false with errno set
// when the system could not.
bool SyncFile(std::FILE* file);
// The same for a directory's entries: that the names made in it stay. A
// directory that is not there is fine.
bool SyncDirectory(const std::filesystem::path& directory);
// Whether the platform can bring a whole file system onto the disk at once
// (Linux: syncfs).
bool CanSyncFileSystems();
// Brings every file system that one of `directories` lies on onto the
// disk, each once: 0, or the error number of the first that failed.
int SyncFileSystemsOf(const std::vector<std::filesystem::path>& directories);

std::uint64_t ProcessId();
// Whether another process of this id is running now.
bool OtherProcessRuns(std::uint64_t id);
// The name of this machine, and on Linux the number of the PID namespace
// the process lives in ("box.4026531836"): processes of one id are one
// process only within it. Empty where it cannot be learnt.
std::string HostIdentity();

// A lock on a temporary file that a run holds while it writes the file,
// so that another run in a place where process ids do not tell (another
// PID namespace that cannot be seen) leaves the file alone. POSIX: an
// advisory lock of a handle of its own; elsewhere none is needed (a file
// open for writing cannot be removed there) and the lock does nothing.
class TemporaryLock {
 public:
  TemporaryLock() = default;
  // Takes the lock on `file` of `directory`, just created and open as
  // `written`. Held is false when the file was lost before the lock: a run
  // that took it for a leftover holds it, or removed it meanwhile. (Where
  // the file system has no locks, the file is held without one.)
  TemporaryLock(const Directory& directory, const std::filesystem::path& file, std::FILE* written);
  TemporaryLock(TemporaryLock&& other) noexcept : handle_(other.handle_), lost_(other.lost_) {
    other.handle_ = -1;
    other.lost_ = false;
  }
  TemporaryLock& operator=(TemporaryLock&& other) noexcept;
  TemporaryLock(const TemporaryLock&) = delete;
  TemporaryLock& operator=(const TemporaryLock&) = delete;
  ~TemporaryLock();
  bool Held() const;

 private:
  int handle_ = -1;
  bool lost_ = false;
};

// Removes the leftover `path` unless its lock is held (its run is still
// writing it): it is removed while this process holds the lock, so that a
// run taking the lock on a file just created learns that it lost it.
enum class LeftoverRemoval { kRemoved, kHeld, kFailed };
LeftoverRemoval RemoveUnlessHeld(const std::filesystem::path& path);

}  // namespace filcabex::disk
