// The files a conversion touches: the store it reads, the one directory it
// creates and the files it writes. DiskFileSystem is the real thing;
// MemoryFileSystem keeps everything in memory for tests and fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>
#include <string>

#include "common/byte_io.h"

namespace filcabex {

// A file for writing that may still be being opened. The sink takes bytes
// at once; `opened` tells later whether the file could be opened. A sink
// whose file could not be opened drops what it takes.
struct OpeningFile {
  std::unique_ptr<ByteSink> sink;
  std::shared_future<bool> opened;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Null when the file cannot be opened.
  virtual std::unique_ptr<ByteSource> OpenForReading(const std::string& path) = 0;
  // Creates one directory level; an existing directory is fine. The result
  // is not reported: a missing directory shows when files cannot be opened.
  virtual void CreateDirectory(const std::string& path) = 0;
  // Creates or truncates the file. Null when it cannot be opened.
  virtual std::unique_ptr<ByteSink> OpenForWriting(const std::string& path) = 0;
  // The same, without waiting for the file to be opened where the file
  // system can open it in the background. Here: opened at once.
  virtual OpeningFile OpenInBackground(const std::string& path);
};

class WriteBehind;
class OpenFileLimit;

// Files on disk. Files written are written behind: their sinks hand full
// buffers and the closing to a thread of the file system, so their
// CloseInBackground does not wait for the disk, and OpenInBackground leaves
// the opening to a second thread, which runs ahead of the writing by at
// most a few dozen open files. Sinks may outlive the file system; its
// destructor waits until everything handed over is written.
class DiskFileSystem final : public FileSystem {
 public:
  DiskFileSystem();
  ~DiskFileSystem() override;
  DiskFileSystem(const DiskFileSystem&) = delete;
  DiskFileSystem& operator=(const DiskFileSystem&) = delete;

  std::unique_ptr<ByteSource> OpenForReading(const std::string& path) override;
  void CreateDirectory(const std::string& path) override;
  std::unique_ptr<ByteSink> OpenForWriting(const std::string& path) override;
  OpeningFile OpenInBackground(const std::string& path) override;

 private:
  std::shared_ptr<WriteBehind> writer_;
  std::shared_ptr<WriteBehind> opener_;
  std::shared_ptr<OpenFileLimit> openLimit_;
};

// Files live in a map from path to content. A file can only be written in a
// directory that exists (created, or listed in `directories` beforehand);
// the directory part is the text up to the last '/' or '\'. A path with no
// directory part counts as lying in the working directory, which exists.
class MemoryFileSystem final : public FileSystem {
 public:
  std::map<std::string, std::string> files;
  std::set<std::string> directories;
  // Paths that cannot be opened for writing.
  std::set<std::string> unwritable;
  // When set, every file written takes this many bytes and then fails.
  std::optional<std::size_t> writeLimit;
  // Every path handed to OpenForWriting, in call order.
  std::vector<std::string> opened;

  std::unique_ptr<ByteSource> OpenForReading(const std::string& path) override;
  void CreateDirectory(const std::string& path) override;
  std::unique_ptr<ByteSink> OpenForWriting(const std::string& path) override;
};

// Standard output as a sink. Bytes are buffered in the stream and flushed
// by Flush and Close.
class StdoutSink final : public ByteSink {
 public:
  StdoutSink();
  void Write(std::string_view bytes) override;
  using ByteSink::Write;
  void Flush() override;
  bool IsTerminal() const override { return terminal_; }
  bool Close() override;

 private:
  bool terminal_ = false;
};

}  // namespace filcabex
