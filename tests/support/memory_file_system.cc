#include "support/memory_file_system.h"

#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include "common/output_file.h"
#include "common/paths.h"

namespace filcabex {
namespace {

std::string ErrnoText(int number) { return std::generic_category().message(number); }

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

}  // namespace filcabex
