#include "support/faulty_file_system.h"

#include "common/paths.h"

#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

namespace filcabex {
namespace {

// What a file on a full device fails with.
const std::string kDeviceFull = std::generic_category().message(ENOSPC);

// Passes everything on to the sink of the file below.
class ForwardingSink : public ByteSink {
 public:
  explicit ForwardingSink(std::unique_ptr<ByteSink> file) : file_(std::move(file)) {}
  void Write(std::string_view bytes) override { file_->Write(bytes); }
  using ByteSink::Write;
  void Flush() override { file_->Flush(); }
  bool IsTerminal() const override { return file_->IsTerminal(); }
  bool Close() override { return file_->Close(); }
  void CloseInBackground() override { file_->CloseInBackground(); }
  bool ClosingEnded() override { return file_->ClosingEnded(); }
  std::string FailureReason() const override { return file_->FailureReason(); }

 protected:
  ByteSink& File() { return *file_; }

 private:
  std::unique_ptr<ByteSink> file_;
};

// Takes the first `limit` bytes; whatever comes after them is lost, and
// the closing fails.
class LimitedSink final : public ForwardingSink {
 public:
  LimitedSink(std::unique_ptr<ByteSink> file, std::size_t limit)
      : ForwardingSink(std::move(file)), room_(limit) {}
  void Write(std::string_view bytes) override {
    if (bytes.size() > room_) {
      bytes = bytes.substr(0, room_);
      complete_ = false;
    }
    room_ -= bytes.size();
    File().Write(bytes);
  }
  using ByteSink::Write;
  bool Close() override { return ForwardingSink::Close() && complete_; }
  std::string FailureReason() const override { return complete_ ? ForwardingSink::FailureReason() : kDeviceFull; }

 private:
  std::size_t room_;
  bool complete_ = true;
};

// Takes nothing; the closing fails.
class LosingSink final : public ForwardingSink {
 public:
  using ForwardingSink::ForwardingSink;
  void Write(std::string_view) override {}
  using ByteSink::Write;
  bool Close() override {
    ForwardingSink::Close();
    return false;
  }
  std::string FailureReason() const override { return kDeviceFull; }
};

// Tells that its closing has ended only when it is waited for.
class LateClosingSink final : public ForwardingSink {
 public:
  using ForwardingSink::ForwardingSink;
  bool ClosingEnded() override { return false; }
};

}  // namespace

std::unique_ptr<ByteSink> FaultyFileSystem::OpenForWriting(const std::filesystem::path& path) {
  const std::string name = PathText(path);
  opened.push_back(name);
  if (faults.unwritable.count(name) != 0) {
    SetLastError(std::generic_category().message(EACCES));
    return nullptr;
  }
  std::unique_ptr<ByteSink> file = target_.OpenForWriting(path);
  if (!file) {
    SetLastError(target_.LastError());
    return nullptr;
  }
  if (faults.losing.count(name) != 0) {
    file = std::make_unique<LosingSink>(std::move(file));
  } else if (faults.writeLimit) {
    file = std::make_unique<LimitedSink>(std::move(file), *faults.writeLimit);
  }
  if (faults.lateClosings) file = std::make_unique<LateClosingSink>(std::move(file));
  return file;
}

}  // namespace filcabex
