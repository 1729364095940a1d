#include "common/disk_output_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace filcabex {
namespace {

// What the sink gathers before it hands the bytes over.
constexpr std::size_t kWriteBufferSize = 64 * 1024;

// What became of one part of a file (OutputFile::StartPart).
struct PartOutcome {
  bool ok = true;
  int error = 0;
};

// The closing's outcome: the reason of the error number of the first
// failure (none when it is not known).
FileStatus Outcome(bool ok, int error) {
  if (ok) return {};
  return FileStatus::Failed(error == 0 ? std::string() : disk::ErrnoText(error));
}

// A file being written: once its sink has handed something over, touched
// only by the jobs of the writing thread.
struct WrittenFile {
  disk::FileHandle file;
  std::shared_ptr<disk::Directory> temporaryDirectory;  // where it is written
  std::shared_ptr<disk::Directory> directory;           // where it takes its name
  std::filesystem::path temporary;                // the name it is written under; empty: none
  disk::TemporaryLock lock;                       // on `temporary` until it is gone
  OutputName name;
  bool syncBeforeName = false;  // on the disk before it takes its name
  bool ok = true;  // every byte so far reached the file
  // Set by the sink when the file is to be dropped: writes are skipped.
  std::atomic<bool> abandoned{false};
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
    if (abandoned.load(std::memory_order_relaxed)) bytes.clear();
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
    if (disk::CutBack(file.get(), partStart)) {
      ok = true;
      error = 0;
      written = partStart;
    }
  }
  // Closes the file and gives it its name, or removes it when it is not
  // complete or not wanted.
  void CloseAndName(bool wanted) {
    if (std::ferror(file.get()) != 0) Fail(errno != 0 ? errno : EIO);
    if (ok && wanted && time) disk::SetFileTime(file.get(), *time);
    if (ok && wanted && syncBeforeName && !disk::SyncFile(file.get())) Fail(errno != 0 ? errno : EIO);
    if (temporary.empty()) {
      CloseUnnamed(wanted);
      return;
    }
    if (std::fclose(file.release()) != 0) Fail(errno);
    const disk::Directory& from = *temporaryDirectory;
    if (!ok || !wanted) {
      disk::RemoveIn(from, temporary);
      lock = {};
      return;
    }
    const disk::Directory& to = *directory;
    int placeError = 0;
    placed = PlaceFile(
        name, [&](const std::filesystem::path& path) { return disk::MoveUnlessTaken(from, temporary, to, path); },
        [&](const std::filesystem::path& path) { return disk::CompareContent(from, temporary, to, path); },
        [&] { disk::RemoveIn(from, temporary); }, placedAt, placeError,
        [&](const std::filesystem::path& path) { return TakeBackEmpty(path); });
    lock = {};
    if (placed == OutputFile::Placement::kNone) Fail(placeError);
    // Comparing with the file of a taken name read this one, which gave it
    // the access time of the run.
    if (ComparedOnItsWay() && time) disk::SetTimeOf(to, placedAt, *time);
  }
  // Whether the file took a name after it was compared with the file of a
  // taken one.
  bool ComparedOnItsWay() const {
    return placed == OutputFile::Placement::kOtherName || placed == OutputFile::Placement::kTakenBack;
  }
  // Removes the empty file of a taken name where this file is not empty.
  bool TakeBackEmpty(const std::filesystem::path& path) const {
    if (written == 0) return false;
    std::filesystem::path aside = path.filename();
    aside += ".filcabex-empty";
    return disk::TakeBackEmpty(*directory, path, std::filesystem::path(".") += aside);
  }
  // The same for a file without a name: it is named while it is open, and
  // vanishes with its closing if it took no name.
  void CloseUnnamed(bool wanted) {
    if (ok && wanted) {
      const disk::Directory& to = *directory;
      std::FILE* open = file.get();
      int placeError = 0;
      placed = PlaceFile(
          name, [&](const std::filesystem::path& path) { return disk::LinkUnlessTaken(open, to, path); },
          [&](const std::filesystem::path& path) { return disk::CompareWithUnnamed(open, to, path); }, [] {},
          placedAt, placeError, [&](const std::filesystem::path& path) { return TakeBackEmpty(path); });
      if (placed == OutputFile::Placement::kNone) Fail(placeError);
      // As above: the comparison read the file.
      if (ComparedOnItsWay() && time) disk::SetFileTime(open, *time);
    }
    if (std::fclose(file.release()) == 0) return;
    if (placed == OutputFile::Placement::kNone || placed == OutputFile::Placement::kSame) return;
    // The closing failed after the name was given: the name goes again.
    Fail(errno);
    disk::RemoveIn(*directory, placedAt);
    placed = OutputFile::Placement::kNone;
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
  FileStatus Close() override {
    CloseInBackground();
    writer_->WaitUntilRun(ending_);
    return Outcome(outcome_->ok, outcome_->error);
  }
  void CloseInBackground() override;
  bool ClosingEnded() override { return ending_ != 0 && writer_->HasRun(ending_); }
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
  FileStatus Close() override {
    CloseInBackground();
    writer_->WaitUntilRun(closing_);
    // Read once the writing thread is done with the file.
    return Outcome(file_->ok, file_->error);
  }
  void CloseInBackground() override { PostClosing(true); }
  void Discard() override {
    Abandon();
    PostClosing(false);
    writer_->WaitUntilRun(closing_);
  }
  void Abandon() override { file_->abandoned.store(true, std::memory_order_relaxed); }
  bool ClosingEnded() override { return closing_ != 0 && writer_->HasRun(closing_); }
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
  void PostClosing(bool wanted) {
    if (closing_ != 0) return;
    const std::size_t size = wanted ? buffer_.size() : 0;
    if (!wanted) buffer_.clear();
    WriteBehind* writer = writer_.get();
    closing_ = writer_->Post(
        [file = file_, bytes = std::move(buffer_), writer, wanted, time = time_]() mutable {
          file->Write(std::move(bytes), *writer);
          file->time = time;
          file->CloseAndName(wanted);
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

}  // namespace

std::unique_ptr<OutputFile> MakeDiskOutputFile(disk::FileHandle file,
                                               std::shared_ptr<disk::Directory> temporaryDirectory,
                                               std::filesystem::path temporary,
                                               std::shared_ptr<disk::Directory> directory, OutputName name,
                                               std::shared_ptr<WriteBehind> writer, bool syncBeforeName,
                                               disk::TemporaryLock lock) {
  auto written = std::make_shared<WrittenFile>();
  written->syncBeforeName = syncBeforeName;
  written->file = std::move(file);
  written->temporaryDirectory = std::move(temporaryDirectory);
  written->temporary = std::move(temporary);
  written->directory = std::move(directory);
  written->name = std::move(name);
  written->lock = std::move(lock);
  std::setvbuf(written->file.get(), nullptr, _IONBF, 0);
  return std::make_unique<FileSink>(std::move(written), std::move(writer));
}

}  // namespace filcabex
