// The files a conversion touches: the store it reads, the one directory it
// creates and the files it writes. DiskFileSystem is the real thing;
// MemoryFileSystem keeps everything in memory for tests and fuzzing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "common/byte_io.h"
#include "common/output_file.h"

namespace filcabex {

// Every operation that fails leaves the system's text for the cause in
// LastError ("No such file or directory", "Permission denied", ...), for
// the reports on standard error.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Null when the file cannot be opened.
  virtual std::unique_ptr<ByteSource> OpenForReading(const std::filesystem::path& path) = 0;
  // Creates one directory level; an existing directory is fine. False when
  // there is no directory of that name afterwards.
  virtual bool CreateDirectory(const std::filesystem::path& path) = 0;
  // Creates the directory and every missing one above it.
  virtual bool CreateDirectories(const std::filesystem::path& path) = 0;
  // Opens a new output file under a temporary name in `name.directory`;
  // it takes a name of the series of `name` when it is closed complete
  // (common/output_file.h). Null when it cannot be opened.
  virtual std::unique_ptr<OutputFile> CreateOutputFile(const OutputName& name) = 0;
  // The same for a file of the name `path` (OutputName::Of).
  std::unique_ptr<OutputFile> OpenForWriting(const std::filesystem::path& path) {
    return CreateOutputFile(OutputName::Of(path));
  }
  // Removes a file; false when it cannot be removed.
  virtual bool RemoveFile(const std::filesystem::path& path) = 0;
  // Removes the temporary files that earlier runs of this program left in
  // `directory` (cut off by a power loss or a kill) and no other file;
  // those of a process that still runs stay. Returns how many it removed.
  virtual std::size_t RemoveLeftovers(const std::filesystem::path& directory) = 0;
  // A file system that hands its work on to another one says that one's.
  virtual std::string LastError() const { return lastError_; }

 protected:
  void SetLastError(std::string reason) { lastError_ = std::move(reason); }

 private:
  std::string lastError_;
};

// Whether the reason of a failure (FileSystem::LastError) says that the
// place cannot be written for want of rights: a read-only file system, or
// no permission.
bool IsReadOnlyReason(std::string_view reason);

class WriteBehind;

// Files on disk. A file for writing is opened at once, by the caller; what
// is written to it goes behind: its sink hands full buffers, and finally
// the last bytes with the closing, to the writing thread of the file
// system, so that its CloseInBackground does not wait for the disk. At most
// 64 files wait for their closing at once. Files are opened through a
// handle of their directory where the platform has one, which is kept from
// one opening to the next in the same directory.
//
// Sinks may outlive the file system, and the writing thread with them:
// whichever goes last, the file system or one of its sinks, waits until
// everything handed over is written. A DiskFileSystem serves one thread at
// a time.
class DiskFileSystem final : public FileSystem {
 public:
  DiskFileSystem();
  ~DiskFileSystem() override;
  DiskFileSystem(const DiskFileSystem&) = delete;
  DiskFileSystem& operator=(const DiskFileSystem&) = delete;

  std::unique_ptr<ByteSource> OpenForReading(const std::filesystem::path& path) override;
  bool CreateDirectory(const std::filesystem::path& path) override;
  bool CreateDirectories(const std::filesystem::path& path) override;
  std::unique_ptr<OutputFile> CreateOutputFile(const OutputName& name) override;
  bool RemoveFile(const std::filesystem::path& path) override;
  std::size_t RemoveLeftovers(const std::filesystem::path& directory) override;

  struct Directory;

 private:
  bool MakeDirectory(const std::filesystem::path& path, bool withParents);
  // Drops the directory handle kept from the last opening.
  void ForgetDirectory();

  std::shared_ptr<Directory> DirectoryOf(const std::filesystem::path& path);

  std::shared_ptr<WriteBehind> writer_;
  // The directories of the last files opened for writing, with their
  // handles where the platform has them; files on their way keep them too.
  std::array<std::shared_ptr<Directory>, 8> directories_;
  std::uint64_t temporaries_ = 0;  // temporary names handed out
};

// Files live in a map from path to content, the paths as PathText
// (common/paths.h) gives them. A file can only be written in a directory
// that exists (created, or listed in `directories` beforehand): the text
// before the last separator of this machine (DirectoryPart in
// common/paths.h). A path with no directory part counts as lying in the
// working directory, which exists. A directory cannot be made where a file
// lies, nor inside a file.
class MemoryFileSystem final : public FileSystem {
 public:
  std::map<std::string, std::string> files;
  std::set<std::string> directories;
  // The modification times given to files (OutputFile::SetTime), by path.
  std::map<std::string, std::int64_t> times;

  std::unique_ptr<ByteSource> OpenForReading(const std::filesystem::path& path) override;
  bool CreateDirectory(const std::filesystem::path& path) override;
  bool CreateDirectories(const std::filesystem::path& path) override;
  std::unique_ptr<OutputFile> CreateOutputFile(const OutputName& name) override;
  bool RemoveFile(const std::filesystem::path& path) override;
  // Every temporary file of the directory counts as left over.
  std::size_t RemoveLeftovers(const std::filesystem::path& directory) override;

 private:
  std::uint64_t temporaries_ = 0;
};

// Standard output or standard error as a sink. Bytes are buffered in the
// stream and flushed by Flush and Close. On a terminal, the text is shown
// as AppendForTerminal (common/terminal_text.h) says; a file or a pipe gets
// the bytes unchanged. Close returns false when any write or flush failed.
class ConsoleStreamSink final : public ByteSink {
 public:
  explicit ConsoleStreamSink(std::FILE* stream);
  void Write(std::string_view bytes) override;
  using ByteSink::Write;
  void Flush() override;
  bool IsTerminal() const override { return terminal_; }
  bool Close() override;

 private:
  std::FILE* stream_;
  bool terminal_ = false;
  bool utf8_ = false;
  bool failed_ = false;
#if defined(_WIN32)
  bool windowsConsole_ = false;  // a console window, written in UTF-16
#endif
  std::string shown_;  // the text as the terminal shows it, reused
};

}  // namespace filcabex
