#include "common/file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "common/paths.h"
#include "common/terminal_text.h"
#include "common/write_behind.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/utime.h>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The system's headers name a function of their own so.
#undef CreateDirectory
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace filcabex {
namespace {

// The system's text for an error number.
std::string ErrnoText(int number) { return std::generic_category().message(number); }

// fopen of a path: its bytes on POSIX, its characters on Windows.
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

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

constexpr std::size_t kReadBufferSize = 256 * 1024;
constexpr std::size_t kWriteBufferSize = 64 * 1024;
// Reads of this size or more that the buffer does not hold skip it: one
// copy fewer for every large value, such as a picture.
constexpr std::size_t kDirectReadSize = 32 * 1024;
// What the read buffer takes after a jump.
constexpr std::size_t kJumpReadSize = 16 * 1024;
// The bytes on their way to the disk are bounded, and a closing counts for
// a share of them: a file stays open until its closing has run, so at most
// 64 files wait for it at once, far fewer than a process may have open.
constexpr std::size_t kBytesOnTheirWay = 8 * 1024 * 1024;
constexpr std::size_t kClosingWeight = kBytesOnTheirWay / 64;

// Reads through a buffer of its own. A seek inside the bytes already
// buffered costs nothing; the file is only positioned again when a read
// needs bytes the buffer does not hold. What a read still needs beyond the
// buffered bytes goes straight into the caller's memory when it is
// kDirectReadSize (32 KiB) or more; smaller reads fill the buffer
// (256 KiB, or 16 KiB after a jump) first.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(FileHandle file) : file_(std::move(file)), buffer_(kReadBufferSize) {
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
  }
  std::size_t Read(void* into, std::size_t count) override {
    char* out = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < count) {
      if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferSize_) {
        const std::size_t at = static_cast<std::size_t>(position_ - bufferStart_);
        const std::size_t n = std::min(count - done, bufferSize_ - at);
        std::memcpy(out + done, buffer_.data() + at, n);
        done += n;
        position_ += n;
        continue;
      }
      if (count - done >= kDirectReadSize) {
        if (!PositionFile()) break;
        const std::size_t n = std::fread(out + done, 1, count - done, file_.get());
        filePosition_ += n;
        done += n;
        position_ += n;
        break;
      }
      if (!Fill(count - done)) break;
    }
    return done;
  }
  bool Seek(std::uint64_t position) override {
    if (position > static_cast<std::uint64_t>(INT64_MAX)) return false;
    position_ = position;
    return true;
  }
  std::uint64_t Position() const override { return position_; }
  // Values that fit the buffer are handed out from it; the buffer is filled
  // from the position first when it does not hold them.
  bool ReadView(std::size_t count, std::string_view& view) override {
    if (!Buffered(count)) {
      if (count >= kDirectReadSize || !Fill(count) || !Buffered(count)) return false;
    }
    view = std::string_view(buffer_.data() + (position_ - bufferStart_), count);
    position_ += count;
    return true;
  }
  std::uint64_t Size() override {
    if (!size_) {
      size_ = 0;
      if (SeekFile(file_.get(), 0, SEEK_END)) size_ = TellFile(file_.get());
      filePosition_ = *size_;
    }
    return *size_;
  }

 private:
  bool Buffered(std::size_t count) const {
    return position_ >= bufferStart_ && position_ - bufferStart_ <= bufferSize_ &&
           bufferSize_ - (position_ - bufferStart_) >= count;
  }
  // Fills the buffer from the position with at least `wanted` bytes where
  // the file holds them. Where reading goes on where the file stands, the
  // whole buffer is filled; after a jump (as to a kept mail decoded again)
  // a few pages are enough, and the buffer is filled whole once reading
  // goes on from there.
  bool Fill(std::size_t wanted) {
    const bool jump = filePosition_ != position_;
    if (!PositionFile()) return false;
    const std::size_t size = jump ? std::max(wanted, kJumpReadSize) : buffer_.size();
    bufferStart_ = position_;
    bufferSize_ = std::fread(buffer_.data(), 1, size, file_.get());
    filePosition_ += bufferSize_;
    return bufferSize_ > 0;
  }
  bool PositionFile() {
    if (filePosition_ == position_) return true;
    if (!SeekFile(file_.get(), position_, SEEK_SET)) return false;
    filePosition_ = position_;
    return true;
  }

  FileHandle file_;
  std::vector<char> buffer_;
  std::uint64_t bufferStart_ = 0;
  std::size_t bufferSize_ = 0;
  std::uint64_t position_ = 0;      // where the next read starts
  std::uint64_t filePosition_ = 0;  // where the file stands
  std::optional<std::uint64_t> size_;
};

}  // namespace

// The platform's calls on the files of one directory: through a handle of
// the directory where there is one, so that no call walks the whole path
// again.
struct DiskFileSystem::Directory {
  std::filesystem::path path;
#if !defined(_WIN32)
  int handle = -1;
  ~Directory() {
    if (handle >= 0) close(handle);
  }
  int At() const { return handle >= 0 ? handle : AT_FDCWD; }
  // A file of the directory as the calls at At() take it.
  std::string Name(const std::filesystem::path& file) const {
    return handle >= 0 ? file.filename().string() : (path / file.filename()).string();
  }
#endif
  std::filesystem::path File(const std::filesystem::path& file) const { return path / file.filename(); }
};

namespace {

using Directory = DiskFileSystem::Directory;

std::uint64_t ProcessId() {
#if defined(_WIN32)
  return GetCurrentProcessId();
#else
  return static_cast<std::uint64_t>(getpid());
#endif
}

// Whether another process of this id is running now.
bool OtherProcessRuns(std::uint64_t id) {
  if (id == ProcessId()) return false;
#if defined(_WIN32)
  if (id > 0xFFFFFFFFu) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool runs = GetExitCodeProcess(process, &code) != 0 && code == STILL_ACTIVE;
  CloseHandle(process);
  return runs;
#else
  const pid_t pid = static_cast<pid_t>(id);
  if (pid <= 0 || static_cast<std::uint64_t>(pid) != id) return false;
  return kill(pid, 0) == 0 || errno == EPERM;
#endif
}

// Creates `file` for writing; it must not exist yet.
FileHandle CreateNew(const Directory& directory, const std::filesystem::path& file) {
#if defined(_WIN32)
  const int handle = _wopen(directory.File(file).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                            _S_IREAD | _S_IWRITE);
  if (handle < 0) return nullptr;
  FileHandle opened(_wfdopen(handle, L"wb"));
  if (!opened) _close(handle);
  return opened;
#else
  int flags = O_WRONLY | O_CREAT | O_EXCL;
#if defined(O_CLOEXEC)
  flags |= O_CLOEXEC;
#endif
  const int handle = openat(directory.At(), directory.Name(file).c_str(), flags, 0666);
  if (handle < 0) return nullptr;
  FileHandle opened(fdopen(handle, "wb"));
  if (!opened) close(handle);
  return opened;
#endif
}

FileHandle OpenToRead(const Directory& directory, const std::filesystem::path& file) {
#if defined(_WIN32)
  return FileHandle(OpenFile(directory.File(file), "rb"));
#else
  int flags = O_RDONLY;
#if defined(O_CLOEXEC)
  flags |= O_CLOEXEC;
#endif
  const int handle = openat(directory.At(), directory.Name(file).c_str(), flags);
  if (handle < 0) return nullptr;
  FileHandle opened(fdopen(handle, "rb"));
  if (!opened) close(handle);
  return opened;
#endif
}

void RemoveIn(const Directory& directory, const std::filesystem::path& file) {
#if defined(_WIN32)
  _wremove(directory.File(file).c_str());
#else
  unlinkat(directory.At(), directory.Name(file).c_str(), 0);
#endif
}

// Moves `from` in `fromDir` to `to` in `toDir` unless `to` exists: 0, or the
// error number (EEXIST when `to` is taken). Where the system has no such
// rename, a hard link and the removal of the old name do the same.
int MoveUnlessTaken(const Directory& fromDir, const std::filesystem::path& from, const Directory& toDir,
                    const std::filesystem::path& to) {
#if defined(_WIN32)
  if (MoveFileExW(fromDir.File(from).c_str(), toDir.File(to).c_str(), 0) != 0) return 0;
  const DWORD error = GetLastError();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST : EACCES;
#else
  const std::string source = fromDir.Name(from);
  const std::string target = toDir.Name(to);
#if defined(__linux__) && defined(SYS_renameat2)
  constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE
  if (syscall(SYS_renameat2, fromDir.At(), source.c_str(), toDir.At(), target.c_str(), kNoReplace) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
#elif defined(__APPLE__) && defined(RENAME_EXCL)
  if (renameatx_np(fromDir.At(), source.c_str(), toDir.At(), target.c_str(), RENAME_EXCL) == 0) return 0;
  if (errno != EINVAL && errno != ENOTSUP) return errno;
#endif
  if (linkat(fromDir.At(), source.c_str(), toDir.At(), target.c_str(), 0) != 0) return errno;
  unlinkat(fromDir.At(), source.c_str(), 0);
  return 0;
#endif
}

// Whether two files hold the same bytes.
bool SameContent(const Directory& oneDir, const std::filesystem::path& one, const Directory& otherDir,
                 const std::filesystem::path& other) {
  FileHandle a = OpenToRead(oneDir, one);
  FileHandle b = OpenToRead(otherDir, other);
  if (!a || !b) return false;
  std::vector<char> bytesA(kWriteBufferSize);
  std::vector<char> bytesB(kWriteBufferSize);
  for (;;) {
    const std::size_t gotA = std::fread(bytesA.data(), 1, bytesA.size(), a.get());
    const std::size_t gotB = std::fread(bytesB.data(), 1, bytesB.size(), b.get());
    if (gotA != gotB || std::memcmp(bytesA.data(), bytesB.data(), gotA) != 0) return false;
    if (gotA < bytesA.size()) return std::ferror(a.get()) == 0 && std::ferror(b.get()) == 0;
  }
}

// Gives an open file its modification and access time.
void SetFileTime(std::FILE* file, std::int64_t seconds) {
#if defined(_WIN32)
  __utimbuf64 times{seconds, seconds};
  _futime64(_fileno(file), &times);
#else
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  futimens(fileno(file), times);
#endif
}

// Cuts an open file back to its first `size` bytes, and places the next
// write there.
bool CutBack(std::FILE* file, std::uint64_t size) {
#if defined(_WIN32)
  const bool cut = _chsize_s(_fileno(file), static_cast<__int64>(size)) == 0;
#else
  const bool cut = ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
#endif
  std::clearerr(file);
  return cut && SeekFile(file, size, SEEK_SET);
}

// What became of one part of a file (OutputFile::StartPart).
struct PartOutcome {
  bool ok = true;
  int error = 0;
};

// A file being written: once its sink has handed something over, touched
// only by the jobs of the writing thread.
struct WrittenFile {
  FileHandle file;
  std::shared_ptr<Directory> temporaryDirectory;  // where it is written
  std::shared_ptr<Directory> directory;           // where it takes its name
  std::filesystem::path temporary;                // the name it is written under
  OutputName name;
  bool ok = true;  // every byte so far reached the file
  int error = 0;   // the error number of the first failure
  std::uint64_t written = 0;    // bytes handed to the file
  std::uint64_t partStart = 0;  // where the part being written began
  std::optional<std::int64_t> time;
  OutputFile::Placement placed = OutputFile::Placement::kNone;
  std::filesystem::path placedAt;

  void Fail(int number) {
    if (ok) error = number;
    ok = false;
  }
  // Writes a buffer handed over and gives its memory back for reuse.
  void Write(std::string bytes, WriteBehind& writer) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
      Fail(errno);
    }
    written += bytes.size();
    writer.GiveBack(std::move(bytes));
  }
  // Ends a part: one not written whole, or not wanted, is cut back out,
  // and the file goes on from there.
  void EndPart(PartOutcome& outcome, bool wanted) {
    if (ok && std::ferror(file.get()) != 0) Fail(EIO);
    if (ok && wanted) {
      partStart = written;
      return;
    }
    if (wanted) {
      outcome.ok = false;
      outcome.error = error;
    }
    if (CutBack(file.get(), partStart)) {
      ok = true;
      error = 0;
      written = partStart;
    }
  }
  // Closes the file and gives it its name, or removes it when it is not
  // complete or not wanted.
  void Finish(bool wanted) {
    if (std::ferror(file.get()) != 0) Fail(errno != 0 ? errno : EIO);
    if (ok && wanted && time) SetFileTime(file.get(), *time);
    if (std::fclose(file.release()) != 0) Fail(errno);
    const Directory& from = *temporaryDirectory;
    if (!ok || !wanted) {
      RemoveIn(from, temporary);
      return;
    }
    const Directory& to = *directory;
    int placeError = 0;
    placed = PlaceFile(
        name, [&](const std::filesystem::path& path) { return MoveUnlessTaken(from, temporary, to, path); },
        [&](const std::filesystem::path& path) { return SameContent(from, temporary, to, path); },
        [&] { RemoveIn(from, temporary); }, placedAt, placeError);
    if (placed == OutputFile::Placement::kNone) Fail(placeError);
  }
};

class FileSink;

// A part of a file on disk: its bytes go into the file's buffers, and its
// end is a job of its own on the writing thread, which learns whether
// they all reached the file.
class FilePart final : public OutputFile {
 public:
  FilePart(FileSink& file, std::shared_ptr<WriteBehind> writer, std::filesystem::path path)
      : file_(file), writer_(std::move(writer)), path_(std::move(path)) {}
  ~FilePart() override { CloseInBackground(); }
  void Write(std::string_view bytes) override;
  using ByteSink::Write;
  bool Close() override {
    CloseInBackground();
    writer_->WaitUntilRun(ending_);
    return outcome_->ok;
  }
  void CloseInBackground() override;
  bool ClosingEnded() override { return ending_ != 0 && writer_->HasRun(ending_); }
  std::string FailureReason() const override {
    return outcome_->ok || outcome_->error == 0 ? std::string() : ErrnoText(outcome_->error);
  }
  Placement Placed() const override { return ending_ != 0 && outcome_->ok ? Placement::kNew : Placement::kNone; }
  std::filesystem::path PlacedPath() const override { return path_; }
  void Discard() override;
  void SetTime(std::int64_t) override {}
  std::unique_ptr<OutputFile> StartPart() override { return nullptr; }

 private:
  FileSink& file_;
  std::shared_ptr<WriteBehind> writer_;
  std::filesystem::path path_;
  std::shared_ptr<PartOutcome> outcome_ = std::make_shared<PartOutcome>();
  std::uint64_t ending_ = 0;  // the number of the job that ends the part; 0 before
  bool discard_ = false;
  friend class FileSink;
};

// Writes through buffers of its own, so that the many small pieces of a
// message cost no call into the C library each. Full buffers and the
// closing are handed to the writing thread: the file is written while the
// next mail is converted, and Close reports what the writing gave.
class FileSink final : public OutputFile {
 public:
  FileSink(std::shared_ptr<WrittenFile> file, std::shared_ptr<WriteBehind> writer)
      : file_(std::move(file)), writer_(std::move(writer)) {
    NewBuffer();
  }
  ~FileSink() override { CloseInBackground(); }
  void Write(std::string_view bytes) override {
    if (closing_ != 0) return;
    while (!bytes.empty()) {
      if (buffer_.size() == kWriteBufferSize) {
        HandOver();
        NewBuffer();
      }
      const std::size_t n = std::min(kWriteBufferSize - buffer_.size(), bytes.size());
      buffer_.append(bytes.data(), n);
      bytes.remove_prefix(n);
    }
  }
  using ByteSink::Write;
  bool Close() override {
    CloseInBackground();
    writer_->WaitUntilRun(closing_);
    return file_->ok;
  }
  void CloseInBackground() override { Finish(true); }
  void Discard() override {
    Finish(false);
    writer_->WaitUntilRun(closing_);
  }
  bool ClosingEnded() override { return closing_ != 0 && writer_->HasRun(closing_); }
  // Read only after Close, once the writing thread is done with the file.
  std::string FailureReason() const override {
    return file_->ok || file_->error == 0 ? std::string() : ErrnoText(file_->error);
  }
  Placement Placed() const override { return file_->placed; }
  std::filesystem::path PlacedPath() const override { return file_->placedAt; }
  void SetTime(std::int64_t seconds) override { time_ = seconds; }
  std::unique_ptr<OutputFile> StartPart() override {
    return std::make_unique<FilePart>(*this, writer_, file_->name.Path());
  }

  // The end of the part being written, as one job with the bytes still
  // buffered (none when the part is not wanted).
  std::uint64_t EndPart(const std::shared_ptr<PartOutcome>& outcome, bool wanted) {
    if (!wanted) buffer_.clear();
    const std::size_t size = buffer_.size();
    WriteBehind* writer = writer_.get();
    const std::uint64_t number = writer_->Post(
        [file = file_, bytes = std::move(buffer_), writer, outcome, wanted]() mutable {
          file->Write(std::move(bytes), *writer);
          file->EndPart(*outcome, wanted);
        },
        size);
    NewBuffer();
    return number;
  }

 private:
  void NewBuffer() {
    buffer_ = writer_->TakeBuffer();
    buffer_.reserve(kWriteBufferSize);
  }
  // Hands the full buffer over to the writing thread.
  void HandOver() {
    const std::size_t size = buffer_.size();
    WriteBehind* writer = writer_.get();
    writer_->Post(
        [file = file_, bytes = std::move(buffer_), writer]() mutable { file->Write(std::move(bytes), *writer); },
        size);
  }
  // The last bytes and the closing go as one job: most messages fit one
  // buffer.
  void Finish(bool wanted) {
    if (closing_ != 0) return;
    const std::size_t size = wanted ? buffer_.size() : 0;
    if (!wanted) buffer_.clear();
    WriteBehind* writer = writer_.get();
    closing_ = writer_->Post(
        [file = file_, bytes = std::move(buffer_), writer, wanted, time = time_]() mutable {
          file->Write(std::move(bytes), *writer);
          file->time = time;
          file->Finish(wanted);
        },
        size + kClosingWeight);
  }

  std::shared_ptr<WrittenFile> file_;
  std::shared_ptr<WriteBehind> writer_;
  std::string buffer_;
  std::uint64_t closing_ = 0;  // the number of the closing job; 0 before
  std::optional<std::int64_t> time_;
};

void FilePart::Write(std::string_view bytes) {
  if (ending_ == 0) file_.Write(bytes);
}

void FilePart::CloseInBackground() {
  if (ending_ == 0) ending_ = file_.EndPart(outcome_, !discard_);
}

void FilePart::Discard() {
  if (ending_ != 0) return;
  discard_ = true;
  outcome_->ok = false;
  CloseInBackground();
  writer_->WaitUntilRun(ending_);
}

// A file of the memory file system: its bytes lie under the temporary name
// in the map until the closing gives them their name.
class MemoryFileSink final : public OutputFile {
 public:
  MemoryFileSink(MemoryFileSystem& files, std::string temporary, OutputName name)
      : files_(files), temporary_(std::move(temporary)), name_(std::move(name)) {}
  ~MemoryFileSink() override { Close(); }
  void Write(std::string_view bytes) override {
    if (!closed_) files_.files[temporary_].append(bytes);
  }
  using ByteSink::Write;
  bool Close() override {
    if (closed_) return placed_ != Placement::kNone;
    closed_ = true;
    int error = 0;
    placed_ = PlaceFile(
        name_,
        [&](const std::filesystem::path& path) {
          const std::string target = PathText(path);
          if (files_.files.count(target) != 0 || files_.directories.count(target) != 0) return EEXIST;
          files_.files[target] = std::move(files_.files[temporary_]);
          files_.files.erase(temporary_);
          if (time_) files_.times[target] = *time_;
          return 0;
        },
        [&](const std::filesystem::path& path) {
          const auto found = files_.files.find(PathText(path));
          return found != files_.files.end() && found->second == files_.files[temporary_];
        },
        [&] { files_.files.erase(temporary_); }, placedAt_, error);
    if (placed_ == Placement::kNone) reason_ = ErrnoText(error);
    return placed_ != Placement::kNone;
  }
  void Discard() override {
    if (closed_) return;
    closed_ = true;
    files_.files.erase(temporary_);
  }
  std::string FailureReason() const override { return reason_; }
  Placement Placed() const override { return placed_; }
  std::filesystem::path PlacedPath() const override { return placedAt_; }
  void SetTime(std::int64_t seconds) override { time_ = seconds; }
  std::unique_ptr<OutputFile> StartPart() override;

 private:
  MemoryFileSystem& files_;
  std::string temporary_;
  OutputName name_;
  std::optional<std::int64_t> time_;
  bool closed_ = false;
  Placement placed_ = Placement::kNone;
  std::filesystem::path placedAt_;
  std::string reason_;
};

// A part of a file in memory: it always reaches the file, unless dropped.
class MemoryFilePart final : public OutputFile {
 public:
  MemoryFilePart(OutputFile& file, std::string& content, std::filesystem::path path)
      : file_(file), content_(content), start_(content.size()), path_(std::move(path)) {}
  void Write(std::string_view bytes) override {
    if (!closed_) file_.Write(bytes);
  }
  using ByteSink::Write;
  bool Close() override {
    closed_ = true;
    return !discarded_;
  }
  Placement Placed() const override { return closed_ && !discarded_ ? Placement::kNew : Placement::kNone; }
  std::filesystem::path PlacedPath() const override { return path_; }
  void Discard() override {
    if (closed_) return;
    content_.resize(start_);
    closed_ = discarded_ = true;
  }
  void SetTime(std::int64_t) override {}
  std::unique_ptr<OutputFile> StartPart() override { return nullptr; }

 private:
  OutputFile& file_;
  std::string& content_;
  std::size_t start_;
  std::filesystem::path path_;
  bool closed_ = false;
  bool discarded_ = false;
};

std::unique_ptr<OutputFile> MemoryFileSink::StartPart() {
  return std::make_unique<MemoryFilePart>(*this, files_.files[temporary_], name_.Path());
}

}  // namespace

bool IsReadOnlyReason(std::string_view reason) {
  return reason == ErrnoText(EROFS) || reason == ErrnoText(EACCES) || reason == ErrnoText(EPERM);
}

std::unique_ptr<ByteSource> DiskFileSystem::OpenForReading(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    // The C library may open a directory for reading; its reads then fail.
    SetLastError(ErrnoText(EISDIR));
    return nullptr;
  }
  errno = 0;
  FileHandle file(OpenFile(path, "rb"));
  if (!file) {
    SetLastError(ErrnoText(errno != 0 ? errno : ENOENT));
    return nullptr;
  }
  return std::make_unique<FileSource>(std::move(file));
}

namespace {

// After an attempt to make `path` a directory: true when it is one; the
// cause otherwise.
bool IsDirectoryAfter(const std::filesystem::path& path, std::error_code made, std::string& reason) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return true;
  if (made) {
    reason = made.message();
  } else if (std::filesystem::exists(path, error)) {
    reason = ErrnoText(EEXIST);
  } else {
    reason = ErrnoText(ENOENT);
  }
  return false;
}

}  // namespace

bool DiskFileSystem::CreateDirectory(const std::filesystem::path& path) {
  return MakeDirectory(path, false);
}

bool DiskFileSystem::CreateDirectories(const std::filesystem::path& path) {
  return MakeDirectory(path, true);
}

bool DiskFileSystem::MakeDirectory(const std::filesystem::path& path, bool withParents) {
  ForgetDirectory();  // it may be the directory the handle stood for
  std::error_code error;
  if (withParents) {
    std::filesystem::create_directories(path, error);
  } else {
    std::filesystem::create_directory(path, error);
  }
  std::string reason;
  if (IsDirectoryAfter(path, error, reason)) return true;
  SetLastError(std::move(reason));
  return false;
}

bool DiskFileSystem::RemoveFile(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::remove(path, error)) return true;
  SetLastError(error ? error.message() : ErrnoText(ENOENT));
  return false;
}

DiskFileSystem::DiskFileSystem() : writer_(std::make_shared<WriteBehind>(kBytesOnTheirWay)) {}

DiskFileSystem::~DiskFileSystem() { ForgetDirectory(); }

void DiskFileSystem::ForgetDirectory() { directories_ = {}; }

std::shared_ptr<DiskFileSystem::Directory> DiskFileSystem::DirectoryOf(const std::filesystem::path& path) {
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
  auto directory = std::make_shared<Directory>();
  directory->path = path;
#if !defined(_WIN32)
  int flags = O_RDONLY;
#if defined(O_DIRECTORY)
  flags |= O_DIRECTORY;
#endif
#if defined(O_CLOEXEC)
  flags |= O_CLOEXEC;
#endif
  if (!path.empty()) directory->handle = open(path.c_str(), flags);
#endif
  std::rotate(directories_.begin(), directories_.end() - 1, directories_.end());
  directories_[0] = directory;
  return directory;
}

std::unique_ptr<OutputFile> DiskFileSystem::CreateOutputFile(const OutputName& name) {
  auto written = std::make_shared<WrittenFile>();
  written->directory = DirectoryOf(name.directory);
  written->temporaryDirectory =
      name.temporaryDirectory.empty() ? written->directory : DirectoryOf(name.temporaryDirectory);
  written->name = name;
  // A name left by a process of the same id is passed over.
  for (int tries = 0; tries < 100 && !written->file; ++tries) {
    written->temporary = PathFromStoreText(TemporaryName(ProcessId(), ++temporaries_));
    errno = 0;
    written->file = CreateNew(*written->temporaryDirectory, written->temporary);
    if (!written->file && errno != EEXIST) break;
  }
  if (!written->file) {
    SetLastError(ErrnoText(errno != 0 ? errno : EACCES));
    return nullptr;
  }
  std::setvbuf(written->file.get(), nullptr, _IONBF, 0);
  return std::make_unique<FileSink>(std::move(written), writer_);
}

std::size_t DiskFileSystem::RemoveLeftovers(const std::filesystem::path& directory) {
  std::size_t removed = 0;
  std::error_code error;
  const std::filesystem::path where = directory.empty() ? std::filesystem::path(".") : directory;
  for (std::filesystem::directory_iterator entry(where, error), end; !error && entry != end;
       entry.increment(error)) {
    std::uint64_t owner = 0;
    if (!IsTemporaryName(PathText(entry->path().filename()), &owner) || OtherProcessRuns(owner)) continue;
    std::error_code ignored;
    if (entry->is_regular_file(ignored) && std::filesystem::remove(entry->path(), ignored)) ++removed;
  }
  return removed;
}

namespace {

// The directory a path of the memory file system lies in: the text before
// its last separator.
std::string MemoryParentOf(const std::string& path) {
  std::string_view directory = DirectoryPart(path);
  if (!directory.empty()) directory.remove_suffix(1);  // the separator
  return std::string(directory);
}

}  // namespace

std::unique_ptr<ByteSource> MemoryFileSystem::OpenForReading(const std::filesystem::path& where) {
  const std::string path = PathText(where);
  const auto found = files.find(path);
  if (found == files.end()) {
    SetLastError(ErrnoText(directories.count(path) != 0 ? EISDIR : ENOENT));
    return nullptr;
  }
  return std::make_unique<MemorySource>(found->second);
}

bool MemoryFileSystem::CreateDirectory(const std::filesystem::path& where) {
  const std::string path = PathText(where);
  if (directories.count(path) != 0) return true;
  const std::string parent = MemoryParentOf(path);
  if (files.count(path) != 0) {
    SetLastError(ErrnoText(EEXIST));
    return false;
  }
  if (files.count(parent) != 0) {
    SetLastError(ErrnoText(ENOTDIR));
    return false;
  }
  directories.insert(path);
  return true;
}

bool MemoryFileSystem::CreateDirectories(const std::filesystem::path& where) {
  const std::string path = PathText(where);
  const std::string parent = MemoryParentOf(path);
  if (files.count(parent) != 0) {
    SetLastError(ErrnoText(ENOTDIR));
    return false;
  }
  if (!parent.empty() && directories.count(parent) == 0 && !CreateDirectories(PathFromStoreText(parent))) return false;
  return CreateDirectory(path);
}

std::unique_ptr<OutputFile> MemoryFileSystem::CreateOutputFile(const OutputName& name) {
  const std::string directory = MemoryParentOf(PathText(name.Path()));
  if (!directory.empty() && directories.count(directory) == 0) {
    SetLastError(ErrnoText(files.count(directory) != 0 ? ENOTDIR : ENOENT));
    return nullptr;
  }
  const std::filesystem::path where = name.temporaryDirectory.empty() ? name.directory : name.temporaryDirectory;
  if (!name.temporaryDirectory.empty() && directories.count(PathText(where)) == 0) {
    SetLastError(ErrnoText(ENOENT));
    return nullptr;
  }
  const std::string temporary = PathText(where / PathFromStoreText(TemporaryName(0, ++temporaries_)));
  files[temporary].clear();
  return std::make_unique<MemoryFileSink>(*this, temporary, name);
}

std::size_t MemoryFileSystem::RemoveLeftovers(const std::filesystem::path& directory) {
  const std::string where = PathText(directory);
  std::size_t removed = 0;
  for (auto file = files.begin(); file != files.end();) {
    if (MemoryParentOf(file->first) == where && IsTemporaryName(BaseName(file->first))) {
      file = files.erase(file);
      ++removed;
    } else {
      ++file;
    }
  }
  return removed;
}

bool MemoryFileSystem::RemoveFile(const std::filesystem::path& where) {
  const std::string path = PathText(where);
  if (files.erase(path) == 0) {
    SetLastError(ErrnoText(ENOENT));
    return false;
  }
  return true;
}

ConsoleStreamSink::ConsoleStreamSink(std::FILE* stream) : stream_(stream) {
#if defined(_WIN32)
  terminal_ = _isatty(_fileno(stream)) != 0;
#else
  terminal_ = isatty(fileno(stream)) != 0;
#endif
  utf8_ = terminal_ && LocaleIsUtf8();
#if defined(_WIN32)
  DWORD mode = 0;
  windowsConsole_ = terminal_ && GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
  // A console window is written in UTF-16, made from the UTF-8 form of the
  // text: every character of the store's texts shows, whatever the code
  // page.
  if (windowsConsole_) utf8_ = true;
#endif
}

void ConsoleStreamSink::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  if (terminal_) {
    shown_.clear();
    AppendForTerminal(bytes, utf8_, shown_);
    bytes = shown_;
  }
#if defined(_WIN32)
  if (windowsConsole_) {
    std::fflush(stream_);
    std::wstring characters(bytes.size(), L'\0');
    const int count = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()),
                                          characters.data(), static_cast<int>(characters.size()));
    characters.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    std::wstring wide;
    wide.reserve(characters.size() + characters.size() / 16);
    for (const wchar_t c : characters) {
      if (c == L'\n') wide.push_back(L'\r');
      wide.push_back(c);
    }
    DWORD written = 0;
    if (WriteConsoleW(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream_))), wide.data(),
                      static_cast<DWORD>(wide.size()), &written, nullptr) == 0) {
      failed_ = true;
    }
    return;
  }
#endif
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) failed_ = true;
}

void ConsoleStreamSink::Flush() {
  if (std::fflush(stream_) != 0) failed_ = true;
}

bool ConsoleStreamSink::Close() {
  Flush();
  if (std::ferror(stream_) != 0) failed_ = true;
  return !failed_;
}

}  // namespace filcabex
