#include "common/disk_platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/utime.h>

#include "common/windows_api.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace filcabex::disk {
namespace {

// What the comparison of two files reads of each at a time.
constexpr std::size_t kCompareBufferSize = 64 * 1024;

#if !defined(_WIN32)
int At(const Directory& directory) { return directory.handle >= 0 ? directory.handle : AT_FDCWD; }
// A file of the directory as the calls at At() take it.
std::string NameIn(const Directory& directory, const std::filesystem::path& file) {
  return directory.handle >= 0 ? file.filename().string() : (directory.path / file.filename()).string();
}
// A stream of `mode` over an open handle (none when it is negative); the
// handle is closed when no stream can be made.
FileHandle StreamOf(int handle, const char* mode) {
  if (handle < 0) return nullptr;
  FileHandle opened(fdopen(handle, mode));
  if (!opened) close(handle);
  return opened;
}
// Opens a file of the directory with `flags`, not handed on to child
// processes, as a stream of `mode`.
FileHandle OpenAt(const Directory& directory, const std::filesystem::path& file, int flags, const char* mode) {
#if defined(O_CLOEXEC)
  flags |= O_CLOEXEC;
#endif
  return StreamOf(openat(At(directory), NameIn(directory, file).c_str(), flags, 0666), mode);
}
// A handle of a directory, not handed on to child processes; -1 when it
// cannot be opened.
int OpenDirectoryHandle(const std::filesystem::path& path) {
  int flags = O_RDONLY;
#if defined(O_DIRECTORY)
  flags |= O_DIRECTORY;
#endif
#if defined(O_CLOEXEC)
  flags |= O_CLOEXEC;
#endif
  return open(path.c_str(), flags);
}
#else
std::filesystem::path FileIn(const Directory& directory, const std::filesystem::path& file) {
  return directory.path / file.filename();
}
#endif

}  // namespace

std::string ErrnoText(int number) { return std::generic_category().message(number); }

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
#if defined(_WIN32)
  const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(path.c_str(), wideMode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

bool SeekFile(std::FILE* file, std::uint64_t position, int whence) {
#if defined(_WIN32)
  return _fseeki64(file, static_cast<__int64>(position), whence) == 0;
#else
  return fseeko(file, static_cast<off_t>(position), whence) == 0;
#endif
}

std::uint64_t TellFile(std::FILE* file) {
#if defined(_WIN32)
  const __int64 at = _ftelli64(file);
#else
  const off_t at = ftello(file);
#endif
  return at < 0 ? 0 : static_cast<std::uint64_t>(at);
}

void FileCloser::operator()(std::FILE* file) const {
  if (file != nullptr) std::fclose(file);
}

Directory::~Directory() {
#if !defined(_WIN32)
  if (handle >= 0) close(handle);
#endif
}

std::shared_ptr<Directory> OpenDirectory(const std::filesystem::path& path) {
  auto directory = std::make_shared<Directory>();
  directory->path = path;
#if !defined(_WIN32)
  if (!path.empty()) directory->handle = OpenDirectoryHandle(path);
#endif
  return directory;
}

std::uint64_t ProcessId() {
#if defined(_WIN32)
  return GetCurrentProcessId();
#else
  return static_cast<std::uint64_t>(getpid());
#endif
}

bool OtherProcessRuns(std::uint64_t id) {
  if (id == ProcessId()) return false;
#if defined(_WIN32)
  // The cast below would cut a larger number down to the id of an unrelated process: 0x100000004
  // would become 4.
  if (id > 0xFFFFFFFFu) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  // A refusal still proves that the process exists.
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool runs = GetExitCodeProcess(process, &code) != 0 && code == STILL_ACTIVE;
  CloseHandle(process);
  return runs;
#else
  const pid_t pid = static_cast<pid_t>(id);
  // kill takes zero and negative numbers as process groups, so they must not reach it. The cast
  // back catches ids that pid_t cannot hold: with 32 bits, 4294967297 would turn into 1.
  if (pid <= 0 || static_cast<std::uint64_t>(pid) != id) return false;
  // Signal 0 delivers nothing and only checks for the process; EPERM means it exists but may not
  // be signalled.
  return kill(pid, 0) == 0 || errno == EPERM;
#endif
}

std::string HostIdentity() {
  std::string host;
#if defined(_WIN32)
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (GetComputerNameA(name, &size) != 0) host.assign(name, size);
#else
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) == 0) host = name;
#endif
#if defined(__linux__)
  // "pid:[4026531836]"
  char link[64] = {};
  const ssize_t n = readlink("/proc/self/ns/pid", link, sizeof link - 1);
  if (n > 0) {
    const std::string_view text(link, static_cast<std::size_t>(n));
    const std::size_t open = text.find('[');
    const std::size_t close = text.find(']');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open + 1) {
      host += '.';
      host.append(text.substr(open + 1, close - open - 1));
    }
  }
#endif
  return host;
}

TemporaryLock& TemporaryLock::operator=(TemporaryLock&& other) noexcept {
  std::swap(handle_, other.handle_);
  std::swap(lost_, other.lost_);
  return *this;
}

#if defined(_WIN32)
// A file open for writing cannot be removed: no lock is needed.
TemporaryLock::TemporaryLock(const Directory&, const std::filesystem::path&, std::FILE*) {}
TemporaryLock::~TemporaryLock() = default;
bool TemporaryLock::Held() const { return true; }

LeftoverRemoval RemoveUnlessHeld(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::remove(path, error) ? LeftoverRemoval::kRemoved : LeftoverRemoval::kFailed;
}
#else
namespace {
constexpr int kLockOpenFlags = O_RDWR
#if defined(O_CLOEXEC)
                               | O_CLOEXEC
#endif
    ;
}  // namespace

TemporaryLock::TemporaryLock(const Directory& directory, const std::filesystem::path& file, std::FILE* written) {
  const std::string name = NameIn(directory, file);
  handle_ = openat(At(directory), name.c_str(), kLockOpenFlags);
  if (handle_ < 0) {
    // Gone already; a file that cannot be opened so is written unlocked.
    lost_ = errno == ENOENT;
    return;
  }
  if (flock(handle_, LOCK_EX | LOCK_NB) != 0) {
    // Another run holds it, to remove it; a file system without locks
    // writes the file unlocked.
    lost_ = errno == EWOULDBLOCK;
    close(handle_);
    handle_ = -1;
    return;
  }
  // The file may have been removed between its creation and the lock.
  struct stat locked {};
  struct stat open {};
  struct stat named {};
  lost_ = fstat(handle_, &locked) != 0 || fstat(fileno(written), &open) != 0 ||
          fstatat(At(directory), name.c_str(), &named, 0) != 0 || locked.st_ino != open.st_ino ||
          locked.st_dev != open.st_dev || named.st_ino != open.st_ino || named.st_dev != open.st_dev;
}
TemporaryLock::~TemporaryLock() {
  if (handle_ >= 0) close(handle_);
}
bool TemporaryLock::Held() const { return !lost_; }

LeftoverRemoval RemoveUnlessHeld(const std::filesystem::path& path) {
  const int handle = open(path.c_str(), kLockOpenFlags);
  if (handle < 0) return LeftoverRemoval::kFailed;
  LeftoverRemoval outcome = LeftoverRemoval::kHeld;
  if (flock(handle, LOCK_EX | LOCK_NB) == 0) {
    outcome = unlink(path.c_str()) == 0 ? LeftoverRemoval::kRemoved : LeftoverRemoval::kFailed;
  } else if (errno != EWOULDBLOCK) {
    outcome = LeftoverRemoval::kFailed;
  }
  close(handle);
  return outcome;
}
#endif

FileHandle CreateNew(const Directory& directory, const std::filesystem::path& file) {
#if defined(_WIN32)
  const int handle = _wopen(FileIn(directory, file).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                            _S_IREAD | _S_IWRITE);
  if (handle < 0) return nullptr;
  FileHandle opened(_wfdopen(handle, L"wb"));
  if (!opened) _close(handle);
  return opened;
#else
  return OpenAt(directory, file, O_WRONLY | O_CREAT | O_EXCL, "wb");
#endif
}

FileHandle OpenToRead(const Directory& directory, const std::filesystem::path& file) {
#if defined(_WIN32)
  return FileHandle(OpenFile(FileIn(directory, file), "rb"));
#else
  return OpenAt(directory, file, O_RDONLY, "rb");
#endif
}

void RemoveIn(const Directory& directory, const std::filesystem::path& file) {
#if defined(_WIN32)
  _wremove(FileIn(directory, file).c_str());
#else
  unlinkat(At(directory), NameIn(directory, file).c_str(), 0);
#endif
}

int MoveUnlessTaken(const Directory& fromDir, const std::filesystem::path& from, const Directory& toDir,
                    const std::filesystem::path& to) {
#if defined(_WIN32)
  // Without flags the call neither replaces an existing target nor copies to another volume.
  if (MoveFileExW(FileIn(fromDir, from).c_str(), FileIn(toDir, to).c_str(), 0) != 0) return 0;
  const DWORD error = GetLastError();
  // Both codes for a taken name become EEXIST, which callers can tell apart; every other cause is
  // folded into EACCES.
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST : EACCES;
#else
  const std::string source = NameIn(fromDir, from);
  const std::string target = NameIn(toDir, to);
#if defined(__linux__) && defined(SYS_renameat2)
  constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE
  if (syscall(SYS_renameat2, At(fromDir), source.c_str(), At(toDir), target.c_str(), kNoReplace) == 0) {
    return 0;
  }
  // These errors can mean that the kernel or file system lacks the flag, so the link below is
  // tried. Any other error, EEXIST included, is the answer.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
#elif defined(__APPLE__) && defined(RENAME_EXCL)
  if (renameatx_np(At(fromDir), source.c_str(), At(toDir), target.c_str(), RENAME_EXCL) == 0) return 0;
  if (errno != EINVAL && errno != ENOTSUP) return errno;
#endif
  // linkat fails on an existing target. The old name goes only after the new one stands, so the
  // content has a name at every moment; a failed removal leaves both names and still counts as
  // moved.
  if (linkat(At(fromDir), source.c_str(), At(toDir), target.c_str(), 0) != 0) return errno;
  unlinkat(At(fromDir), source.c_str(), 0);
  return 0;
#endif
}

namespace {

#if defined(__linux__) && defined(O_TMPFILE)
// The name through which an open file can be reached again.
std::string OpenFilePath(std::FILE* file) { return "/proc/self/fd/" + std::to_string(fileno(file)); }
#endif

// Compares `a` from its position on with the file `other` (as CompareContent).
int CompareWith(std::FILE* a, const Directory& otherDir, const std::filesystem::path& other);

}  // namespace

FileHandle CreateUnnamed([[maybe_unused]] const Directory& directory) {
#if defined(__linux__) && defined(O_TMPFILE)
  // An unnamed file is named through /proc: without it, none is made.
  static const bool canName = access("/proc/self/fd", X_OK) == 0;
  if (!canName) return nullptr;
  // O_TMPFILE takes a directory, hence ".". O_EXCL must stay out of the flags: with it the file
  // could not be linked to a name later.
  return StreamOf(directory.handle >= 0
                      ? openat(directory.handle, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)
                      : open(directory.path.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666),
                  "wb");
#else
  return nullptr;
#endif
}

int LinkThroughProc([[maybe_unused]] std::FILE* file, [[maybe_unused]] const Directory& toDir,
                    [[maybe_unused]] const std::filesystem::path& to) {
#if defined(__linux__) && defined(O_TMPFILE)
  // A link never replaces a name.
  if (linkat(AT_FDCWD, OpenFilePath(file).c_str(), At(toDir), NameIn(toDir, to).c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return 0;
  }
  return errno;
#else
  return ENOTSUP;
#endif
}

int LinkUnlessTaken([[maybe_unused]] std::FILE* file, [[maybe_unused]] const Directory& toDir,
                    [[maybe_unused]] const std::filesystem::path& to) {
#if defined(__linux__) && defined(O_TMPFILE) && defined(AT_EMPTY_PATH)
  // Naming the file by its handle saves the walk through /proc. A system
  // that allows it only with a privilege the process lacks says ENOENT
  // (a sandbox may say something else): any refusal but a name that is
  // taken is tried again through /proc, and once that works, only /proc
  // is asked.
  static std::atomic<bool> byHandle{true};
  // Relaxed order is enough, since the flag guards no other data: a thread that sees the old value
  // merely makes one call more.
  if (byHandle.load(std::memory_order_relaxed)) {
    if (linkat(fileno(file), "", At(toDir), NameIn(toDir, to).c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    const int error = LinkThroughProc(file, toDir, to);
    // Cleared only after a success through /proc. If both ways fail, the cause may lie in this
    // target, and says nothing about naming by handle.
    if (error == 0) byHandle.store(false, std::memory_order_relaxed);
    return error;
  }
#endif
  return LinkThroughProc(file, toDir, to);
}

int CompareWithUnnamed([[maybe_unused]] std::FILE* file, [[maybe_unused]] const Directory& otherDir,
                       [[maybe_unused]] const std::filesystem::path& other) {
#if defined(__linux__) && defined(O_TMPFILE)
  errno = 0;
  const FileHandle a(OpenFile(OpenFilePath(file), "rb"));
  if (!a) return errno != 0 ? errno : EIO;
  return CompareWith(a.get(), otherDir, other);
#else
  return EEXIST;
#endif
}

int CompareContent(const Directory& oneDir, const std::filesystem::path& one, const Directory& otherDir,
                   const std::filesystem::path& other) {
  errno = 0;
  const FileHandle a = OpenToRead(oneDir, one);
  if (!a) return errno != 0 ? errno : EIO;
  return CompareWith(a.get(), otherDir, other);
}

namespace {

// A name that holds no file to compare with, or one that is gone: another
// file, whose name is taken all the same.
bool NoFileAt(const Directory& directory, const std::filesystem::path& file) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(directory.path / file.filename(), error);
  return status.type() == std::filesystem::file_type::not_found ||
         (!error && status.type() != std::filesystem::file_type::regular);
}

int CompareWith(std::FILE* a, const Directory& otherDir, const std::filesystem::path& other) {
  if (NoFileAt(otherDir, other)) return EEXIST;
  errno = 0;
  const FileHandle b = OpenToRead(otherDir, other);
  if (!b) return NoFileAt(otherDir, other) ? EEXIST : errno != 0 ? errno : EACCES;
  std::vector<char> bytesA(kCompareBufferSize);
  std::vector<char> bytesB(kCompareBufferSize);
  for (;;) {
    errno = 0;
    const std::size_t gotA = std::fread(bytesA.data(), 1, bytesA.size(), a);
    const std::size_t gotB = std::fread(bytesB.data(), 1, bytesB.size(), b.get());
    if (std::ferror(a) != 0 || std::ferror(b.get()) != 0) return errno != 0 ? errno : EIO;
    if (gotA != gotB || std::memcmp(bytesA.data(), bytesB.data(), gotA) != 0) return EEXIST;
    if (gotA < bytesA.size()) return 0;
  }
}

}  // namespace

namespace {

// Whether `file` of the directory is an empty regular file (not a link to
// one, nor anything that could block an opening).
bool IsEmptyFile(const Directory& directory, const std::filesystem::path& file) {
#if defined(_WIN32)
  struct _stat64 status {};
  return _wstat64(FileIn(directory, file).c_str(), &status) == 0 && (status.st_mode & _S_IFREG) != 0 &&
         status.st_size == 0;
#else
  struct stat status {};
  return fstatat(At(directory), NameIn(directory, file).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(status.st_mode) && status.st_size == 0;
#endif
}

}  // namespace

bool TakeBackEmpty(const Directory& directory, const std::filesystem::path& file, const std::filesystem::path& aside) {
  if (!IsEmptyFile(directory, file)) return false;
  // Moved first, looked at then: what is looked at is what was moved, even
  // if another program wrote the name in between.
  if (MoveUnlessTaken(directory, file, directory, aside) != 0) return false;
  if (IsEmptyFile(directory, aside)) {
    RemoveIn(directory, aside);
    return true;
  }
  MoveUnlessTaken(directory, aside, directory, file);
  return false;
}

bool SyncFile(std::FILE* file) {
  if (std::fflush(file) != 0) return false;
#if defined(_WIN32)
  return _commit(_fileno(file)) == 0;
#else
#if defined(__APPLE__) && defined(F_FULLFSYNC)
  // fsync leaves the bytes in the drive's cache there.
  if (fcntl(fileno(file), F_FULLFSYNC) == 0) return true;
#endif
  return fsync(fileno(file)) == 0;
#endif
}

bool SyncDirectory(const std::filesystem::path& directory) {
#if defined(_WIN32)
  // A directory opens for flushing only with backup semantics; file
  // systems that cannot flush one keep its entries with the files.
  HANDLE handle = CreateFileW(directory.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;
  FlushFileBuffers(handle);
  CloseHandle(handle);
  return true;
#else
  const int handle = OpenDirectoryHandle(directory.empty() ? std::filesystem::path(".") : directory);
  // A directory that is not there (one that could not be made) holds
  // nothing to keep.
  if (handle < 0) return errno == ENOENT || errno == ENOTDIR;
#if defined(__APPLE__) && defined(F_FULLFSYNC)
  // Out of the drive's cache too, with every name made on the volume.
  int result = fcntl(handle, F_FULLFSYNC) == 0 ? 0 : fsync(handle);
#else
  int result = fsync(handle);
#endif
  // Some file systems take no fsync of a directory; their entries are
  // written with the files.
  if (result != 0 && (errno == EINVAL || errno == ENOTSUP || errno == EBADF)) result = 0;
  const int error = errno;
  close(handle);
  errno = error;
  return result == 0;
#endif
}

bool CanSyncFileSystems() {
#if defined(__linux__)
  return true;
#else
  return false;
#endif
}

int SyncFileSystemsOf([[maybe_unused]] const std::vector<std::filesystem::path>& directories) {
#if defined(__linux__)
  std::vector<dev_t> done;
  int firstError = 0;
  for (const std::filesystem::path& directory : directories) {
    const int handle = OpenDirectoryHandle(directory.empty() ? std::filesystem::path(".") : directory);
    if (handle < 0) continue;  // gone: nothing of it to keep
    struct stat status {};
    if (fstat(handle, &status) == 0 && std::find(done.begin(), done.end(), status.st_dev) == done.end()) {
      done.push_back(status.st_dev);
      if (syncfs(handle) != 0 && firstError == 0) firstError = errno;
    }
    close(handle);
  }
  return firstError;
#else
  return ENOTSUP;
#endif
}

void SetFileTime(std::FILE* file, std::int64_t seconds) {
#if defined(_WIN32)
  __utimbuf64 times{seconds, seconds};
  _futime64(_fileno(file), &times);
#else
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  // Bytes flushed to the file afterwards would move the modification time on, so this belongs
  // after the last write.
  futimens(fileno(file), times);
#endif
}

void SetTimeOf(const Directory& directory, const std::filesystem::path& file, std::int64_t seconds) {
#if defined(_WIN32)
  __utimbuf64 times{seconds, seconds};
  _wutime64(FileIn(directory, file).c_str(), &times);
#else
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  utimensat(At(directory), NameIn(directory, file).c_str(), times, 0);
#endif
}

bool CutBack(std::FILE* file, std::uint64_t size) {
#if defined(_WIN32)
  const bool cut = _chsize_s(_fileno(file), static_cast<__int64>(size)) == 0;
#else
  const bool cut = ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
#endif
  // Clears the error mark of an earlier failed write, which would otherwise make later checks of
  // the stream fail.
  std::clearerr(file);
  // Cutting does not move the file position; without the seek the next write could land beyond the
  // new end and leave a gap of zeros.
  return cut && SeekFile(file, size, SEEK_SET);
}

}  // namespace filcabex::disk
