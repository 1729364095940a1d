#include "common/file_system.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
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

constexpr std::size_t kReadBufferSize = 1 << 20;
constexpr std::size_t kWriteBufferSize = 1 << 16;

class FileSource final : public ByteSource {
 public:
  explicit FileSource(FileHandle file) : file_(std::move(file)) {
    std::setvbuf(file_.get(), nullptr, _IOFBF, kReadBufferSize);
  }
  std::size_t Read(void* into, std::size_t count) override {
    const std::size_t n = std::fread(into, 1, count, file_.get());
    position_ += n;
    return n;
  }
  bool Seek(std::uint64_t position) override {
    if (position > static_cast<std::uint64_t>(INT64_MAX)) return false;
    if (!SeekFile(file_.get(), position, SEEK_SET)) return false;
    position_ = position;
    return true;
  }
  std::uint64_t Position() const override { return position_; }
  std::uint64_t Size() override {
    const std::uint64_t here = position_;
    std::uint64_t size = 0;
    if (SeekFile(file_.get(), 0, SEEK_END)) size = TellFile(file_.get());
    SeekFile(file_.get(), here, SEEK_SET);
    return size;
  }

 private:
  FileHandle file_;
  std::uint64_t position_ = 0;
};

class FileSink final : public ByteSink {
 public:
  explicit FileSink(FileHandle file) : file_(std::move(file)) {
    std::setvbuf(file_.get(), nullptr, _IOFBF, kWriteBufferSize);
  }
  ~FileSink() override { Close(); }
  void Write(std::string_view bytes) override {
    if (!file_ || bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) ok_ = false;
  }
  using ByteSink::Write;
  bool Close() override {
    if (!file_) return ok_;
    if (std::fflush(file_.get()) != 0 || std::ferror(file_.get()) != 0) ok_ = false;
    if (std::fclose(file_.release()) != 0) ok_ = false;
    return ok_;
  }

 private:
  FileHandle file_;
  bool ok_ = true;
};

std::string DirectoryOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

class MemoryFileSink final : public ByteSink {
 public:
  MemoryFileSink(std::string& content, std::optional<std::size_t> limit)
      : content_(content), limit_(limit) {}
  void Write(std::string_view bytes) override {
    if (limit_) {
      const std::size_t room = *limit_ > content_.size() ? *limit_ - content_.size() : 0;
      if (bytes.size() > room) {
        bytes = bytes.substr(0, room);
        ok_ = false;
      }
    }
    content_.append(bytes);
  }
  using ByteSink::Write;
  bool Close() override { return ok_; }

 private:
  std::string& content_;
  std::optional<std::size_t> limit_;
  bool ok_ = true;
};

}  // namespace

std::unique_ptr<ByteSource> DiskFileSystem::OpenForReading(const std::string& path) {
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) return nullptr;
  return std::make_unique<FileSource>(std::move(file));
}

void DiskFileSystem::CreateDirectory(const std::string& path) {
  std::error_code ignored;
  std::filesystem::create_directory(std::filesystem::path(path), ignored);
}

std::unique_ptr<ByteSink> DiskFileSystem::OpenForWriting(const std::string& path) {
  FileHandle file(std::fopen(path.c_str(), "wb"));
  if (!file) return nullptr;
  return std::make_unique<FileSink>(std::move(file));
}

std::unique_ptr<ByteSource> MemoryFileSystem::OpenForReading(const std::string& path) {
  const auto found = files.find(path);
  if (found == files.end()) return nullptr;
  return std::make_unique<MemorySource>(found->second);
}

void MemoryFileSystem::CreateDirectory(const std::string& path) { directories.insert(path); }

std::unique_ptr<ByteSink> MemoryFileSystem::OpenForWriting(const std::string& path) {
  opened.push_back(path);
  if (unwritable.count(path) != 0) return nullptr;
  const std::string directory = DirectoryOf(path);
  if (!directory.empty() && directories.count(directory) == 0) return nullptr;
  std::string& content = files[path];
  content.clear();
  return std::make_unique<MemoryFileSink>(content, writeLimit);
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
