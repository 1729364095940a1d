#include "common/file_system.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "common/paths.h"
#include "common/write_behind.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace filcabex {
namespace {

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

namespace {

// A file being written: once its sink has handed something over, touched
// only by the jobs of the writing thread.
struct WrittenFile {
  FileHandle file;
  bool ok = true;  // every byte so far reached the file

  void Write(const std::string& bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
      ok = false;
    }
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
          file->Write(bytes);
          writer->GiveBack(std::move(bytes));
          if (std::ferror(file->file.get()) != 0) file->ok = false;
          if (std::fclose(file->file.release()) != 0) file->ok = false;
        },
        size + kClosingWeight);
  }
  bool ClosingEnded() override { return closing_ != 0 && writer_->HasRun(closing_); }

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
        [file = file_, bytes = std::move(buffer_), writer]() mutable {
          file->Write(bytes);
          writer->GiveBack(std::move(bytes));
        },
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

std::unique_ptr<ByteSource> DiskFileSystem::OpenForReading(const std::string& path) {
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) return nullptr;
  return std::make_unique<FileSource>(std::move(file));
}

void DiskFileSystem::CreateDirectory(const std::string& path) {
  ForgetDirectory();  // it may be the directory the handle stood for
  std::error_code ignored;
  std::filesystem::create_directory(std::filesystem::path(path), ignored);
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

std::unique_ptr<ByteSink> DiskFileSystem::OpenForWriting(const std::string& path) {
  FileHandle file;
#if defined(_WIN32)
  file.reset(std::fopen(path.c_str(), "wb"));
#else
  // Through a handle of the directory, so that the opening does not walk
  // the whole path again. The handle is kept while files are opened in
  // the same directory, one after the other.
  const std::string_view directory = DirectoryPart(path);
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
    file.reset(std::fopen(path.c_str(), "wb"));
  } else {
    int flags = O_WRONLY | O_CREAT | O_TRUNC;
#if defined(O_CLOEXEC)
    flags |= O_CLOEXEC;
#endif
    const int handle = openat(directoryHandle_, std::string(BaseName(path)).c_str(), flags, 0666);
    if (handle >= 0) {
      file.reset(fdopen(handle, "wb"));
      if (!file) close(handle);
    }
  }
#endif
  if (!file) return nullptr;
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  return std::make_unique<FileSink>(std::move(file), writer_);
}

std::unique_ptr<ByteSource> MemoryFileSystem::OpenForReading(const std::string& path) {
  const auto found = files.find(path);
  if (found == files.end()) return nullptr;
  return std::make_unique<MemorySource>(found->second);
}

void MemoryFileSystem::CreateDirectory(const std::string& path) { directories.insert(path); }

std::unique_ptr<ByteSink> MemoryFileSystem::OpenForWriting(const std::string& path) {
  std::string_view directory = DirectoryPart(path);
  if (!directory.empty()) directory.remove_suffix(1);  // the separator
  if (!directory.empty() && directories.count(std::string(directory)) == 0) return nullptr;
  std::string& content = files[path];
  content.clear();
  return std::make_unique<MemoryFileSink>(content);
}

StdoutSink::StdoutSink() {
#if defined(_WIN32)
  terminal_ = _isatty(_fileno(stdout)) != 0;
#else
  terminal_ = isatty(fileno(stdout)) != 0;
#endif
}

void StdoutSink::Write(std::string_view bytes) {
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void StdoutSink::Flush() { std::fflush(stdout); }

bool StdoutSink::Close() { return std::fflush(stdout) == 0; }

}  // namespace filcabex
