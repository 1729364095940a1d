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
#include <io.h>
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

// A file being written: once its sink has handed something over, touched
// only by the jobs of the writing thread.
struct WrittenFile {
  FileHandle file;
  bool ok = true;  // every byte so far reached the file
  int error = 0;   // the error number of the first failure

  void Fail() {
    if (ok) error = errno;
    ok = false;
  }
  // Writes a buffer handed over and gives its memory back for reuse.
  void Write(std::string bytes, WriteBehind& writer) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
      Fail();
    }
    writer.GiveBack(std::move(bytes));
  }
};

// Writes through buffers of its own, so that the many small pieces of a
// message cost no call into the C library each. Full buffers and the
// closing are handed to the writing thread: the file is written while the
// next mail is converted, and Close reports what the writing gave.
class FileSink final : public ByteSink {
 public:
  FileSink(FileHandle file, std::shared_ptr<WriteBehind> writer)
      : file_(std::make_shared<WrittenFile>()), writer_(std::move(writer)) {
    file_->file = std::move(file);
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
  void CloseInBackground() override {
    if (closing_ != 0) return;
    // The last bytes and the closing go as one job: most messages fit one
    // buffer.
    const std::size_t size = buffer_.size();
    WriteBehind* writer = writer_.get();
    closing_ = writer_->Post(
        [file = file_, bytes = std::move(buffer_), writer]() mutable {
          file->Write(std::move(bytes), *writer);
          if (std::ferror(file->file.get()) != 0) file->Fail();
          if (std::fclose(file->file.release()) != 0) file->Fail();
        },
        size + kClosingWeight);
  }
  bool ClosingEnded() override { return closing_ != 0 && writer_->HasRun(closing_); }
  // Read only after Close, once the writing thread is done with the file.
  std::string FailureReason() const override {
    return file_->ok || file_->error == 0 ? std::string() : ErrnoText(file_->error);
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

  std::shared_ptr<WrittenFile> file_;
  std::shared_ptr<WriteBehind> writer_;
  std::string buffer_;
  std::uint64_t closing_ = 0;  // the number of the closing job; 0 before
};

class MemoryFileSink final : public ByteSink {
 public:
  explicit MemoryFileSink(std::string& content) : content_(content) {}
  void Write(std::string_view bytes) override { content_.append(bytes); }
  using ByteSink::Write;
  bool Close() override { return true; }

 private:
  std::string& content_;
};

}  // namespace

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

void DiskFileSystem::ForgetDirectory() {
#if !defined(_WIN32)
  if (directoryHandle_ >= 0) close(directoryHandle_);
#endif
  directoryHandle_ = -1;
  directory_.clear();
}

std::unique_ptr<ByteSink> DiskFileSystem::OpenForWriting(const std::filesystem::path& path) {
  FileHandle file;
  errno = 0;
#if defined(_WIN32)
  file.reset(OpenFile(path, "wb"));
#else
  // Through a handle of the directory, so that the opening does not walk
  // the whole path again. The handle is kept while files are opened in
  // the same directory, one after the other.
  const std::filesystem::path directory = path.parent_path();
  if (!directory.empty() && directory != directory_) {
    ForgetDirectory();
    directory_ = directory;
    int flags = O_RDONLY;
#if defined(O_DIRECTORY)
    flags |= O_DIRECTORY;
#endif
#if defined(O_CLOEXEC)
    flags |= O_CLOEXEC;
#endif
    directoryHandle_ = open(directory_.c_str(), flags);
  }
  if (directory.empty() || directoryHandle_ < 0) {
    file.reset(OpenFile(path, "wb"));
  } else {
    int flags = O_WRONLY | O_CREAT | O_TRUNC;
#if defined(O_CLOEXEC)
    flags |= O_CLOEXEC;
#endif
    const int handle = openat(directoryHandle_, path.filename().c_str(), flags, 0666);
    if (handle >= 0) {
      file.reset(fdopen(handle, "wb"));
      if (!file) close(handle);
    }
  }
#endif
  if (!file) {
    SetLastError(ErrnoText(errno != 0 ? errno : EACCES));
    return nullptr;
  }
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  return std::make_unique<FileSink>(std::move(file), writer_);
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

std::unique_ptr<ByteSink> MemoryFileSystem::OpenForWriting(const std::filesystem::path& where) {
  const std::string path = PathText(where);
  const std::string directory = MemoryParentOf(path);
  if (!directory.empty() && directories.count(directory) == 0) {
    SetLastError(ErrnoText(files.count(directory) != 0 ? ENOTDIR : ENOENT));
    return nullptr;
  }
  if (directories.count(path) != 0) {
    SetLastError(ErrnoText(EISDIR));
    return nullptr;
  }
  std::string& content = files[path];
  content.clear();
  return std::make_unique<MemoryFileSink>(content);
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
    // A console shows the ISO-8859-1 letters as the characters they are,
    // whatever its code page: they are the first 256 of UTF-16.
    std::fflush(stream_);
    std::wstring wide;
    wide.reserve(bytes.size());
    for (const char c : bytes) {
      if (c == '\n') wide.push_back(L'\r');
      wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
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
