#include "support/faulty_file_system.h"

#include "common/paths.h"
#include "support/file_results.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

namespace filcabex {
namespace {

// What a file on a full device fails with.
const std::string kDeviceFull = std::generic_category().message(ENOSPC);

// Passes everything on to the file below.
class ForwardingSink : public OutputFile {
 public:
  explicit ForwardingSink(std::unique_ptr<OutputFile> file) : file_(std::move(file)) {}
  void Write(std::string_view bytes) override { file_->Write(bytes); }
  using ByteSink::Write;
  void Flush() override { file_->Flush(); }
  bool IsTerminal() const override { return file_->IsTerminal(); }
  FileStatus Close() override { return file_->Close(); }
  void CloseInBackground() override { file_->CloseInBackground(); }
  bool ClosingEnded() override { return file_->ClosingEnded(); }
  Placement Placed() const override { return file_->Placed(); }
  std::filesystem::path PlacedPath() const override { return file_->PlacedPath(); }
  void Discard() override { file_->Discard(); }
  void Abandon() override { file_->Abandon(); }
  void SetTime(std::int64_t seconds) override { file_->SetTime(seconds); }
  std::unique_ptr<OutputFile> StartPart() override { return file_->StartPart(); }

 protected:
  OutputFile& File() { return *file_; }

 private:
  std::unique_ptr<OutputFile> file_;
};

// A file that fails loses its bytes: the file below is dropped, not
// closed, as the disk removes a file it could not write whole.
class FailingSink : public ForwardingSink {
 public:
  using ForwardingSink::ForwardingSink;
  void CloseInBackground() override {
    if (!Complete()) File().Discard();
    ForwardingSink::CloseInBackground();
  }
  FileStatus Close() override {
    if (!Complete()) {
      File().Discard();
      return FileStatus::Failed(LostReason());
    }
    return ForwardingSink::Close();
  }
  Placement Placed() const override { return Complete() ? ForwardingSink::Placed() : Placement::kNone; }

 protected:
  virtual bool Complete() const = 0;
  // Why a file that is not complete fails.
  virtual std::string LostReason() const { return kDeviceFull; }
};

// Takes the first `limit` bytes; whatever comes after them is lost, and
// the closing fails.
// A part of a file that takes only so many bytes: the bytes past the room
// left are lost, and the part is taken back out of the file, which gives
// its room back.
class LimitedPart final : public ForwardingSink {
 public:
  LimitedPart(std::unique_ptr<OutputFile> part, std::size_t& room) : ForwardingSink(std::move(part)), room_(room) {}
  void Write(std::string_view bytes) override {
    if (bytes.size() > room_) {
      bytes = bytes.substr(0, room_);
      complete_ = false;
    }
    room_ -= bytes.size();
    taken_ += bytes.size();
    File().Write(bytes);
  }
  using ByteSink::Write;
  void CloseInBackground() override { End(); }
  FileStatus Close() override {
    End();
    if (!complete_) return FileStatus::Failed(kDeviceFull);
    return ForwardingSink::Close();
  }
  Placement Placed() const override { return complete_ ? ForwardingSink::Placed() : Placement::kNone; }

 private:
  void End() {
    if (ended_) return;
    ended_ = true;
    if (complete_) {
      ForwardingSink::CloseInBackground();
      return;
    }
    File().Discard();
    room_ += taken_;
  }

  std::size_t& room_;
  std::size_t taken_ = 0;
  bool complete_ = true;
  bool ended_ = false;
};

class LimitedSink final : public FailingSink {
 public:
  LimitedSink(std::unique_ptr<OutputFile> file, std::size_t limit)
      : FailingSink(std::move(file)), room_(limit) {}
  std::unique_ptr<OutputFile> StartPart() override {
    return std::make_unique<LimitedPart>(File().StartPart(), room_);
  }
  void Write(std::string_view bytes) override {
    if (bytes.size() > room_) {
      bytes = bytes.substr(0, room_);
      complete_ = false;
    }
    room_ -= bytes.size();
    File().Write(bytes);
  }
  using ByteSink::Write;

 private:
  bool Complete() const override { return complete_; }

  std::size_t room_;
  bool complete_ = true;
};

// Takes nothing; the closing fails.
class LosingSink final : public FailingSink {
 public:
  using FailingSink::FailingSink;
  void Write(std::string_view) override {}
  using ByteSink::Write;
  // Its parts take nothing either.
  std::unique_ptr<OutputFile> StartPart() override {
    auto part = std::make_unique<LosingSink>(File().StartPart());
    return part;
  }

 private:
  bool Complete() const override { return false; }
};

// Takes everything, parts included, and fails at its own closing.
class FailingAtCloseSink final : public FailingSink {
 public:
  using FailingSink::FailingSink;

 private:
  bool Complete() const override { return false; }
  std::string LostReason() const override { return std::generic_category().message(EIO); }
};

// Lets another file appear at the file's name right before the file is
// closed. The other file is opened along with the file, on the thread that
// opens, and written and closed on the thread that closes the file; it
// does not appear when the file is dropped or never closed.
class CollidingSink final : public ForwardingSink {
 public:
  CollidingSink(std::unique_ptr<OutputFile> file, std::unique_ptr<OutputFile> other, std::string bytes)
      : ForwardingSink(std::move(file)), other_(std::move(other)), bytes_(std::move(bytes)) {}
  ~CollidingSink() override {
    if (other_) other_->Discard();
  }
  void CloseInBackground() override {
    Appear();
    ForwardingSink::CloseInBackground();
  }
  FileStatus Close() override {
    Appear();
    return ForwardingSink::Close();
  }
  void Discard() override {
    if (other_) other_->Discard();
    other_.reset();
    ForwardingSink::Discard();
  }

 private:
  void Appear() {
    if (!other_) return;
    other_->Write(bytes_);
    (void)other_->Close();  // the other program's file: its outcome is not this one's
    other_.reset();
  }

  std::unique_ptr<OutputFile> other_;
  std::string bytes_;
};

// Tells that its closing has ended only when it is waited for; so do its
// parts.
class LateClosingSink final : public ForwardingSink {
 public:
  using ForwardingSink::ForwardingSink;
  bool ClosingEnded() override { return false; }
  std::unique_ptr<OutputFile> StartPart() override {
    return std::make_unique<LateClosingSink>(File().StartPart());
  }
};

// Tells that its closing has ended only when asked the second time.
class SlowClosingSink final : public ForwardingSink {
 public:
  using ForwardingSink::ForwardingSink;
  bool ClosingEnded() override { return asked_++ > 0 && ForwardingSink::ClosingEnded(); }

 private:
  int asked_ = 0;
};

}  // namespace

// Shared by the sources of one file system, which threads read at once.
struct ReadCounts {
  std::mutex mutex;
  std::map<std::uint64_t, int> reads;  // by failing byte
};

namespace {

// Passes reads on to the source below, except those that take a failing
// byte once its good reads are used up: such a read hands over the bytes
// before it and fails there.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::unique_ptr<ByteSource> source, std::vector<FailingByte> failing,
                std::shared_ptr<ReadCounts> counts)
      : source_(std::move(source)), failing_(std::move(failing)), counts_(std::move(counts)) {}
  std::size_t Read(void* into, std::size_t count) override {
    if (Failure()) return 0;
    const std::uint64_t from = source_->Position();
    const std::optional<std::uint64_t> failing = FailsIn(from, count);
    if (!failing) return source_->Read(into, count);
    const std::size_t got = source_->Read(into, static_cast<std::size_t>(*failing - from));
    Fail(*failing, std::generic_category().message(EIO));
    return got;
  }
  bool ReadView(std::size_t count, std::string_view& view) override {
    if (Failure()) return false;
    const std::uint64_t from = source_->Position();
    if (FailsIn(from, count)) {
      Fail(from, std::generic_category().message(EIO));
      return false;
    }
    return source_->ReadView(count, view);
  }
  bool Seek(std::uint64_t position) override { return source_->Seek(position); }
  std::uint64_t Position() const override { return source_->Position(); }
  std::uint64_t Size() override { return source_->Size(); }

 private:
  // The first failing byte of [from, from + count) whose reads are used
  // up, counting this read as one of each byte it takes.
  std::optional<std::uint64_t> FailsIn(std::uint64_t from, std::size_t count) {
    const std::uint64_t size = source_->Size();
    const std::uint64_t end = from + std::min<std::uint64_t>(count, size > from ? size - from : 0);
    std::optional<std::uint64_t> first;
    std::lock_guard<std::mutex> lock(counts_->mutex);
    for (const FailingByte& byte : failing_) {
      if (byte.at < from || byte.at >= end) continue;
      if (counts_->reads[byte.at]++ >= byte.readsBefore && (!first || byte.at < *first)) first = byte.at;
    }
    return first;
  }

  std::unique_ptr<ByteSource> source_;
  std::vector<FailingByte> failing_;
  std::shared_ptr<ReadCounts> counts_;
};

}  // namespace

FileResult<std::unique_ptr<ByteSource>> FaultyFileSystem::OpenForReading(const std::filesystem::path& path) {
  FileResult<std::unique_ptr<ByteSource>> file = target_.OpenForReading(path);
  if (!file.Ok() || faults.failingReads.empty()) return file;
  if (!readCounts_) readCounts_ = std::make_shared<ReadCounts>();
  return std::make_unique<FailingSource>(std::move(file).Value(), faults.failingReads, readCounts_);
}

namespace {

// Throws at its first write.
class ThrowingSink final : public ForwardingSink {
 public:
  using ForwardingSink::ForwardingSink;
  void Write(std::string_view) override { throw std::runtime_error("thrown here"); }
  using ByteSink::Write;
};

// Tells `onClose` when its closing starts, once.
class ClosingSink final : public ForwardingSink {
 public:
  ClosingSink(std::unique_ptr<OutputFile> file, std::function<void(const std::string&)> onClose, std::string name)
      : ForwardingSink(std::move(file)), onClose_(std::move(onClose)), name_(std::move(name)) {}
  FileStatus Close() override {
    Tell();
    return ForwardingSink::Close();
  }
  void CloseInBackground() override {
    Tell();
    ForwardingSink::CloseInBackground();
  }
  void Discard() override {
    Tell();
    ForwardingSink::Discard();
  }

 private:
  void Tell() {
    if (told_) return;
    told_ = true;
    onClose_(name_);
  }
  std::function<void(const std::string&)> onClose_;
  std::string name_;
  bool told_ = false;
};

}  // namespace

FileResult<std::unique_ptr<OutputFile>> FaultyFileSystem::CreateOutputFile(const OutputName& output) {
  const std::filesystem::path path = output.Path();
  const std::string name = PathText(path);
  opened.push_back(name);
  if (faults.onOpen) faults.onOpen(name);
  if (faults.unwritable.count(name) != 0) return FileStatus::Failed(std::generic_category().message(EACCES));
  FileResult<std::unique_ptr<OutputFile>> made = target_.CreateOutputFile(output);
  if (!made.Ok()) return made;
  std::unique_ptr<OutputFile> file = std::move(made).Value();
  if (faults.throwing.count(name) != 0) {
    file = std::make_unique<ThrowingSink>(std::move(file));
  } else if (faults.losing.count(name) != 0) {
    file = std::make_unique<LosingSink>(std::move(file));
  } else if (faults.failingAtClose.count(name) != 0) {
    file = std::make_unique<FailingAtCloseSink>(std::move(file));
  } else if (faults.writeLimit) {
    file = std::make_unique<LimitedSink>(std::move(file), *faults.writeLimit);
  }
  const auto appearing = faults.appearing.find(name);
  if (appearing != faults.appearing.end()) {
    file = std::make_unique<CollidingSink>(std::move(file), OrNull(target_.OpenForWriting(path)), appearing->second);
  }
  if (faults.lateClosings) file = std::make_unique<LateClosingSink>(std::move(file));
  if (faults.closingsEndWhenAskedAgain) file = std::make_unique<SlowClosingSink>(std::move(file));
  if (faults.onClose) file = std::make_unique<ClosingSink>(std::move(file), faults.onClose, name);
  return file;
}

}  // namespace filcabex
