// A file system whose closings are learnt as late as possible: files are
// opened and written in memory at once, but whether a file was written
// completely is known only when somebody waits for it (Close). A run
// through it must give exactly what a run whose files close at once gives.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/byte_io.h"
#include "common/file_system.h"

namespace filcabex {

class DeferredSink final : public ByteSink {
 public:
  explicit DeferredSink(std::unique_ptr<ByteSink> inner) : inner_(std::move(inner)) {}
  void Write(std::string_view bytes) override { inner_->Write(bytes); }
  using ByteSink::Write;
  bool Close() override { return inner_->Close(); }
  std::string FailureReason() const override { return inner_->FailureReason(); }
  bool ClosingEnded() override { return false; }

 private:
  std::unique_ptr<ByteSink> inner_;
};

class DeferredFileSystem final : public FileSystem {
 public:
  // `files` must outlive this object.
  explicit DeferredFileSystem(FileSystem& files) : files_(files) {}
  std::unique_ptr<ByteSource> OpenForReading(const std::filesystem::path& path) override {
    return files_.OpenForReading(path);
  }
  bool CreateDirectory(const std::filesystem::path& path) override { return files_.CreateDirectory(path); }
  bool CreateDirectories(const std::filesystem::path& path) override { return files_.CreateDirectories(path); }
  bool RemoveFile(const std::filesystem::path& path) override { return files_.RemoveFile(path); }
  std::string LastError() const override { return files_.LastError(); }
  std::unique_ptr<ByteSink> OpenForWriting(const std::filesystem::path& path) override {
    std::unique_ptr<ByteSink> inner = files_.OpenForWriting(path);
    if (!inner) return nullptr;
    return std::make_unique<DeferredSink>(std::move(inner));
  }

 private:
  FileSystem& files_;
};

}  // namespace filcabex
