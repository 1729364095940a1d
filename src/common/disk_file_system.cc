#include "common/disk_file_system.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "common/disk_file_source.h"
#include "common/disk_output_file.h"
#include "common/disk_platform.h"
#include "common/paths.h"
#include "common/write_behind.h"

namespace filcabex {

FileResult<std::unique_ptr<ByteSource>> DiskFileSystem::OpenForReading(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    // The C library may open a directory for reading; its reads then fail.
    return FileStatus::Failed(disk::ErrnoText(EISDIR));
  }
  errno = 0;
  disk::FileHandle file(disk::OpenFile(path, "rb"));
  if (!file) return FileStatus::Failed(disk::ErrnoText(errno != 0 ? errno : ENOENT));
  return MakeDiskFileSource(std::move(file));
}

namespace {

// After an attempt to make `path` a directory: done when it is one; the
// cause otherwise.
FileStatus IsDirectoryAfter(const std::filesystem::path& path, std::error_code made) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return {};
  if (made) return FileStatus::Failed(made.message());
  return FileStatus::Failed(disk::ErrnoText(std::filesystem::exists(path, error) ? EEXIST : ENOENT));
}

}  // namespace

FileStatus DiskFileSystem::CreateDirectory(const std::filesystem::path& path) {
  return MakeDirectory(path, false);
}

FileStatus DiskFileSystem::CreateDirectories(const std::filesystem::path& path) {
  return MakeDirectory(path, true);
}

FileStatus DiskFileSystem::MakeDirectory(const std::filesystem::path& path, bool withParents) {
  MutexLock lock(openingMutex_);
  ForgetDirectory();  // it may be the directory the handle stood for
  std::error_code error;
  if (durable_) {
    // The new directories and the one the first of them is made in.
    std::filesystem::path level = path;
    while (!level.empty() && !std::filesystem::exists(level, error)) {
      Changed(level);
      const std::filesystem::path parent = level.parent_path();
      Changed(parent);
      if (!withParents || parent == level) break;
      level = parent;
    }
  }
  lock.Unlock();
  if (withParents) {
    std::filesystem::create_directories(path, error);
  } else {
    std::filesystem::create_directory(path, error);
  }
  return IsDirectoryAfter(path, error);
}

FileStatus DiskFileSystem::RemoveFile(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::remove(path, error)) return {};
  return FileStatus::Failed(error ? error.message() : disk::ErrnoText(ENOENT));
}

namespace {

// 16 hexadecimal digits drawn for this run: random where the system gives
// randomness, and mixed with the time and an address where it gives less.
std::string RunToken() {
  std::uint64_t value = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  value ^= static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) << 1;
  value ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&value));
  try {
    std::random_device random;
    value ^= (static_cast<std::uint64_t>(random()) << 32) ^ random();
  } catch (const std::exception&) {
    // The time and the address alone.
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token(16, '0');
  for (char& digit : token) {
    digit = kDigits[value & 0xF];
    value >>= 4;
  }
  return token;
}

}  // namespace

DiskFileSystem::SyncMethod DiskFileSystem::PlatformSyncMethod() {
  return disk::CanSyncFileSystems() ? SyncMethod::kWholeFileSystems : SyncMethod::kEachFile;
}

DiskFileSystem::DiskFileSystem(SyncMethod syncMethod)
    : writer_(std::make_shared<WriteBehind>()),
      syncMethod_(disk::CanSyncFileSystems() ? syncMethod : SyncMethod::kEachFile),
      owner_{TemporaryHost(disk::HostIdentity()), disk::ProcessId(), RunToken()} {}

void DiskFileSystem::Changed(const std::filesystem::path& directory) {
  if (changedSet_.insert(directory).second) changed_.push_back(directory);
}

FileStatus DiskFileSystem::MakeDurable() {
  if (!durable_) return {};
  MutexLock lock(openingMutex_);
  int error = 0;
  if (syncMethod_ == SyncMethod::kWholeFileSystems) {
    error = disk::SyncFileSystemsOf(changed_);
  } else {
    for (const std::filesystem::path& directory : changed_) {
      errno = 0;
      if (!disk::SyncDirectory(directory) && error == 0) error = errno != 0 ? errno : EIO;
    }
  }
  lock.Unlock();
  if (error == 0) return {};
  return FileStatus::Failed(disk::ErrnoText(error));
}

DiskFileSystem::~DiskFileSystem() {
  MutexLock lock(openingMutex_);
  ForgetDirectory();
}

void DiskFileSystem::WriteOnCallingThreads() {
  // The files on their way keep the writing thread until they are closed.
  writer_ = std::make_shared<WriteBehind>(kWriteBehindLimit, false);
}

void DiskFileSystem::ForgetDirectory() { directories_ = {}; }

std::shared_ptr<disk::Directory> DiskFileSystem::DirectoryOf(const std::filesystem::path& path) {
  // The handles of the last few directories are kept (the Maildirs of the
  // folders write into tmp/ and name their files in cur/), while files are
  // opened in them one after the other.
  for (std::size_t i = 0; i < directories_.size(); ++i) {
    if (directories_[i] && directories_[i]->path == path) {
      std::rotate(directories_.begin(), directories_.begin() + static_cast<std::ptrdiff_t>(i),
                  directories_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return directories_[0];
    }
  }
  std::rotate(directories_.begin(), directories_.end() - 1, directories_.end());
  directories_[0] = disk::OpenDirectory(path);
  return directories_[0];
}

FileResult<std::unique_ptr<OutputFile>> DiskFileSystem::CreateOutputFile(const OutputName& name) {
  MutexLock guard(openingMutex_);
  std::shared_ptr<disk::Directory> directory = DirectoryOf(name.directory);
  std::shared_ptr<disk::Directory> temporaryDirectory =
      name.temporaryDirectory.empty() ? directory : DirectoryOf(name.temporaryDirectory);
  bool syncBeforeName = false;
  if (durable_) {
    Changed(name.directory);
    syncBeforeName = syncMethod_ == SyncMethod::kEachFile;
  }
  guard.Unlock();
  // A file without a name where the system has them: it takes its name
  // at the end, and leaves nothing behind if it does not come that far.
  if (disk::FileHandle unnamed = disk::CreateUnnamed(*directory)) {
    return MakeDiskOutputFile(std::move(unnamed), directory, {}, directory, name, writer_, syncBeforeName);
  }
  // A name that is taken is passed over, and so is a file another run
  // took for a leftover and removed before this one held its lock.
  disk::FileHandle file;
  disk::TemporaryLock lock;
  std::filesystem::path temporary;
  for (int tries = 0; tries < 100 && !file; ++tries) {
    guard.Lock();
    temporary = PathFromStoreText(TemporaryName(owner_, ++temporaries_));
    guard.Unlock();
    errno = 0;
    file = disk::CreateNew(*temporaryDirectory, temporary);
    if (!file && errno != EEXIST) break;
    if (!file) continue;
    lock = disk::TemporaryLock(*temporaryDirectory, temporary, file.get());
    if (!lock.Held()) file.reset();
  }
  if (!file) return FileStatus::Failed(disk::ErrnoText(errno != 0 ? errno : EACCES));
  return MakeDiskOutputFile(std::move(file), std::move(temporaryDirectory), std::move(temporary),
                            std::move(directory), name, writer_, syncBeforeName, std::move(lock));
}

std::vector<DirectoryEntry> DiskFileSystem::ListDirectory(const std::filesystem::path& directory) {
  std::vector<DirectoryEntry> entries;
  std::error_code error;
  const std::filesystem::path where = directory.empty() ? std::filesystem::path(".") : directory;
  for (std::filesystem::directory_iterator entry(where, error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code ignored;
    entries.push_back({entry->path().filename(), entry->is_directory(ignored)});
  }
  return entries;
}

LeftoverFiles DiskFileSystem::RemoveLeftovers(const std::filesystem::path& directory) {
  LeftoverFiles found;
  std::error_code error;
  const std::filesystem::path where = directory.empty() ? std::filesystem::path(".") : directory;
  for (std::filesystem::directory_iterator entry(where, error), end; !error && entry != end;
       entry.increment(error)) {
    TemporaryOwner writer;
    std::error_code ignored;
    if (!IsTemporaryName(PathText(entry->path().filename()), &writer) || !entry->is_regular_file(ignored)) continue;
    const Leftover judged = JudgeLeftover(writer, owner_, disk::OtherProcessRuns);
    if (judged == Leftover::kOtherRun) ++found.ofOtherRuns;
    if (judged != Leftover::kRemove) continue;
    // A run whose process this one cannot see still holds its lock.
    switch (disk::RemoveUnlessHeld(entry->path())) {
      case disk::LeftoverRemoval::kRemoved:
        ++found.removed;
        break;
      case disk::LeftoverRemoval::kHeld:
        ++found.ofOtherRuns;
        break;
      case disk::LeftoverRemoval::kFailed:
        break;
    }
  }
  return found;
}

}  // namespace filcabex
