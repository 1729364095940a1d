// A file system for tests that passes everything on to another one, except
// where a switch makes the files written through it fail: paths that cannot
// be opened, files that take only so many bytes, files that lose all they
// are given, and closings whose end is learnt only when somebody waits for
// it. It also lists every path handed to it for writing. A file that fails
// gives the reasons a disk would ("Permission denied", "No space left on
// device"). It wraps any FileSystem, a MemoryFileSystem as well as the disk.
//
// Threads may share it as far as the file system below allows: the thread
// that opens files is the only one that reads `faults` and writes `opened`
// (and calls `onOpen`; `onClose` is called by the closing threads); each file keeps the faults it was opened with, so
// the threads that write and close the files touch nothing of this object.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/byte_io.h"
#include "common/file_system.h"

namespace filcabex {

// A byte of a file read through the file system whose reads fail with
// "Input/output error", as a scratched disc's: a read that would take it
// fails once `readsBefore` reads that took it have succeeded, counted over
// every source the file system opened (the walk's reader and those of the
// threads alike), and every read of it after that fails too.
struct FailingByte {
  std::uint64_t at = 0;
  int readsBefore = 0;
};

// The switches. (The members are initialized here so that a designated
// initializer may name only some of them.)
struct FileFaults {
  // Bytes of the files opened for reading whose reads fail.
  std::vector<FailingByte> failingReads{};
  // Paths that cannot be opened for writing.
  std::set<std::string> unwritable{};
  // When set, every file written takes this many bytes and then fails, as
  // on a disk that is full.
  std::optional<std::size_t> writeLimit{};
  // Paths whose files open but take nothing and fail at their closing, as
  // on a device that is always full.
  std::set<std::string> losing{};
  // Paths whose files take every byte (and every part) but fail at their
  // own closing, as when the last write back to the disk fails.
  std::set<std::string> failingAtClose{};
  // Paths whose files throw std::runtime_error (with the text "thrown
  // here") at their first write, as code that meets a state it cannot go
  // on from; the thread writing the file sees the exception.
  std::set<std::string> throwing{};
  // Whether the closing of a file is known to have ended only once it is
  // waited for (Close): the latest a closing in the background can end.
  bool lateClosings = false;
  // Whether the closing of a file is known to have ended only from the
  // second time it is asked on: later than at once, long before the end.
  bool closingsEndWhenAskedAgain = false;
  // Names at which a file of the given bytes appears while a file of that
  // name is being written, right before it is closed, as if another
  // program wrote it in the meantime. (That file is opened with the file
  // and written at its closing, so that only the opening thread opens.)
  std::map<std::string, std::string> appearing{};
  // Called with the path of every output file as it is opened (after it
  // is recorded in `opened`), for tests that act at a given file.
  std::function<void(const std::string&)> onOpen{};
  // Called with the path of every output file as its closing starts (or
  // as it is discarded), on the thread that closes it; it may wait, as a
  // slow disk.
  std::function<void(const std::string&)> onClose{};
  // When set, MakeDurable fails with this reason, as a disk that cannot
  // write back what it was given.
  std::optional<std::string> syncFailure{};
  // How long MakeDurable takes, as a slow disk.
  std::chrono::milliseconds syncTakes{0};
};

class FaultyFileSystem final : public FileSystem {
 public:
  // `target` must outlive this object.
  explicit FaultyFileSystem(FileSystem& target, FileFaults faults = {})
      : faults(std::move(faults)), target_(target) {}

  FileResult<std::unique_ptr<ByteSource>> OpenForReading(const std::filesystem::path& path) override;
  FileStatus CreateDirectory(const std::filesystem::path& path) override { return target_.CreateDirectory(path); }
  FileStatus CreateDirectories(const std::filesystem::path& path) override {
    return target_.CreateDirectories(path);
  }
  FileResult<std::unique_ptr<OutputFile>> CreateOutputFile(const OutputName& name) override;
  FileStatus RemoveFile(const std::filesystem::path& path) override { return target_.RemoveFile(path); }
  LeftoverFiles RemoveLeftovers(const std::filesystem::path& directory) override {
    return target_.RemoveLeftovers(directory);
  }
  std::vector<DirectoryEntry> ListDirectory(const std::filesystem::path& directory) override {
    return target_.ListDirectory(directory);
  }
  bool SharedByThreads() const override { return target_.SharedByThreads(); }
  void WriteOnCallingThreads() override { target_.WriteOnCallingThreads(); }
  void KeepDurable() override { target_.KeepDurable(); }
  FileStatus MakeDurable() override {
    std::this_thread::sleep_for(faults.syncTakes);
    if (faults.syncFailure) return FileStatus::Failed(*faults.syncFailure);
    return target_.MakeDurable();
  }

  // Read, and changed by tests, on the thread that opens files only.
  FileFaults faults;
  // The first name of every output file opened (as PathText gives it), in
  // call order, those that could not be opened included.
  std::vector<std::string> opened;

 private:
  FileSystem& target_;
  // How often each failing byte was read, over all sources.
  std::shared_ptr<struct ReadCounts> readCounts_;
};

}  // namespace filcabex
