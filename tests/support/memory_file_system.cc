/*
 * Keeps files and directories as entries of maps keyed by path text, and answers with the errno
 * texts a disk would give. A new output file starts as an entry under a temporary name; writes
 * append to that entry, and closing moves the bytes to the final name through PlaceFile. Parts
 * append to the same entry and can be cut off again while the file is open. The public calls and
 * the open files take the file system's lock themselves, whereas MakeDirectory and MakeDirectories
 * rely on their caller holding it.
 */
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

// The directory a path of the memory file system lies in: the text before
// its last separator.
std::string MemoryParentOf(const std::string& path) {
  // With "out/a.mbox" this is "out/", cut to "out" below; a bare "a.mbox" gives an empty text,
  // which callers take as needing no directory entry.
  std::string_view directory = DirectoryPart(path);
  if (!directory.empty()) directory.remove_suffix(1);  // the separator
  return std::string(directory);
}

// The name of a file as a path, from its text in the maps: the inverse of
// PathText (bytes on POSIX, Windows-1252 on Windows).
std::filesystem::path NameOfKey(std::string_view name) {
#if defined(_WIN32)
  return PathFromStoreText(name);
#else
  return PathFromArgument(name);
#endif
}

}  // namespace

// A file of the memory file system: its bytes lie under the temporary name
// in the map until the closing gives them their name. It may be written
// and closed on another thread than the one that opened it, so every step
// that touches the maps holds the file system's lock.
class MemoryFileSystem::File final : public OutputFile {
 public:
  File(MemoryFileSystem& files, std::string temporary, OutputName name)
      : files_(files), temporary_(std::move(temporary)), name_(std::move(name)) {}
  // A file let go without Close is still placed under its name; only Discard prevents that. The
  // outcome is dropped, since a destructor cannot report it.
  ~File() override { (void)Close(); }
  void Write(std::string_view bytes) override {
    // Once closed, the temporary entry is gone, and the lookup below would insert it anew.
    if (closed_) return;
    const auto held = files_.Hold();
    files_.files[temporary_].append(bytes);
  }
  using ByteSink::Write;
  FileStatus Close() override {
    // A repeated Close gives the first outcome again; after Discard it gives a failure with an
    // empty reason, as nothing was placed.
    if (closed_) return Outcome();
    closed_ = true;
    int error = 0;
    {
      const auto held = files_.Hold();
      // The whole placing runs under one lock, so no other thread can take a name between the
      // check and the move. The callbacks, in order, claim a name, compare with the file already
      // there, drop the temporary entry and clear away an empty file.
      placed_ = PlaceFile(
          name_,
          [&](const std::filesystem::path& path) {
            const std::string target = PathText(path);
            // Files and directories share one set of names, and an existing entry is never
            // overwritten here.
            if (files_.files.count(target) != 0 || files_.directories.count(target) != 0) return EEXIST;
            files_.files[target] = std::move(files_.files[temporary_]);
            files_.files.erase(temporary_);
            if (time_) files_.times[target] = *time_;
            return 0;
          },
          [&](const std::filesystem::path& path) {
            const std::string taken = PathText(path);
            if (files_.unreadable.count(taken) != 0) return EACCES;
            const auto found = files_.files.find(taken);
            // Equal bytes count as success: a temporary "abc" against an existing "abc" gives 0,
            // against "abd" EEXIST.
            return found != files_.files.end() && found->second == files_.files[temporary_] ? 0 : EEXIST;
          },
          [&] { files_.files.erase(temporary_); }, placedAt_, error,
          [&](const std::filesystem::path& path) {
            const auto found = files_.files.find(PathText(path));
            // An empty file gives way only to one with bytes; when both are empty the existing one
            // stays.
            if (found == files_.files.end() || !found->second.empty() || files_.files[temporary_].empty()) {
              return false;
            }
            files_.files.erase(found);
            return true;
          });
    }
    if (placed_ == Placement::kNone) reason_ = ErrnoText(error);
    return Outcome();
  }
  void Discard() override {
    if (closed_) return;
    closed_ = true;
    const auto held = files_.Hold();
    // The final name was never touched, so dropping the temporary entry leaves no trace of the
    // file.
    files_.files.erase(temporary_);
  }
  Placement Placed() const override { return placed_; }
  std::filesystem::path PlacedPath() const override { return placedAt_; }
  // Only remembered here and applied when the closing claims a name, so it has to be set before
  // Close.
  void SetTime(std::int64_t seconds) override { time_ = seconds; }
  std::unique_ptr<OutputFile> StartPart() override;

 private:
  // What the closing gave.
  FileStatus Outcome() const { return placed_ != Placement::kNone ? FileStatus() : FileStatus::Failed(reason_); }

  // Must outlive the file, whose destructor may still place it.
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
// `content` is the file's entry in the map, which stays where it is while
// other entries come and go; it is changed under the lock all the same.
class MemoryFileSystem::Part final : public OutputFile {
 public:
  Part(MemoryFileSystem& files, OutputFile& file, std::string& content, std::filesystem::path path)
      : files_(files), file_(file), content_(content), start_(content.size()), path_(std::move(path)) {}
  void Write(std::string_view bytes) override {
    // Goes through the file, which takes the lock itself, so none is held here.
    if (!closed_) file_.Write(bytes);
  }
  using ByteSink::Write;
  // The bytes already stand in the file's entry, so closing only fixes the part's outcome; a later
  // Discard no longer removes them.
  FileStatus Close() override {
    closed_ = true;
    return discarded_ ? FileStatus::Failed({}) : FileStatus();
  }
  Placement Placed() const override { return closed_ && !discarded_ ? Placement::kNew : Placement::kNone; }
  std::filesystem::path PlacedPath() const override { return path_; }
  void Discard() override {
    if (closed_) return;
    closed_ = discarded_ = true;
    const auto held = files_.Hold();
    // Cuts the file back to its length at the part's start: 100 bytes before and 30 written since
    // gives 100 again. Whatever else was appended after the start goes too, so parts have to
    // follow one another. The file must still be open, because its closing erases the entry
    // `content_` refers to.
    content_.resize(start_);
  }
  void SetTime(std::int64_t) override {}
  std::unique_ptr<OutputFile> StartPart() override { return nullptr; }

 private:
  MemoryFileSystem& files_;
  OutputFile& file_;
  std::string& content_;
  std::size_t start_;
  std::filesystem::path path_;
  bool closed_ = false;
  bool discarded_ = false;
};

// Call it before the file is closed: the part keeps a reference to the temporary entry and takes
// its present length as its start.
std::unique_ptr<OutputFile> MemoryFileSystem::File::StartPart() {
  const auto held = files_.Hold();
  return std::make_unique<Part>(files_, *this, files_.files[temporary_], name_.Path());
}

FileResult<std::unique_ptr<ByteSource>> MemoryFileSystem::OpenForReading(const std::filesystem::path& where) {
  const auto held = Hold();
  const std::string path = PathText(where);
  const auto found = files.find(path);
  // A directory's path fails as a directory, not as a missing file.
  if (found == files.end()) return FileStatus::Failed(ErrnoText(directories.count(path) != 0 ? EISDIR : ENOENT));
  return std::make_unique<MemorySource>(found->second);
}

FileStatus MemoryFileSystem::CreateDirectory(const std::filesystem::path& where) {
  const auto held = Hold();
  return MakeDirectory(where);
}

FileStatus MemoryFileSystem::CreateDirectories(const std::filesystem::path& where) {
  const auto held = Hold();
  return MakeDirectories(where);
}

// An existing directory is a success, and a missing parent is no error; only a parent that is a
// file is refused.
FileStatus MemoryFileSystem::MakeDirectory(const std::filesystem::path& where) {
  const std::string path = PathText(where);
  if (directories.count(path) != 0) return {};
  const std::string parent = MemoryParentOf(path);
  if (files.count(path) != 0) return FileStatus::Failed(ErrnoText(EEXIST));
  if (files.count(parent) != 0) return FileStatus::Failed(ErrnoText(ENOTDIR));
  directories.insert(path);
  return {};
}

FileStatus MemoryFileSystem::MakeDirectories(const std::filesystem::path& where) {
  const std::string path = PathText(where);
  const std::string parent = MemoryParentOf(path);
  if (files.count(parent) != 0) return FileStatus::Failed(ErrnoText(ENOTDIR));
  if (!parent.empty() && directories.count(parent) == 0) {
    // Works upwards until a parent is known or empty, then creates on the way back: for "a/b/c"
    // with nothing there, "a", "a/b", "a/b/c".
    FileStatus above = MakeDirectories(PathFromStoreText(parent));
    if (!above.Ok()) return above;
  }
  return MakeDirectory(path);
}

FileResult<std::unique_ptr<OutputFile>> MemoryFileSystem::CreateOutputFile(const OutputName& name) {
  const auto held = Hold();
  const std::string directory = MemoryParentOf(PathText(name.Path()));
  if (!directory.empty() && directories.count(directory) == 0) {
    return FileStatus::Failed(ErrnoText(files.count(directory) != 0 ? ENOTDIR : ENOENT));
  }
  // Without a temporary directory of its own, the temporary entry lies beside the final name.
  const std::filesystem::path where = name.temporaryDirectory.empty() ? name.directory : name.temporaryDirectory;
  if (!name.temporaryDirectory.empty() && directories.count(PathText(where)) == 0) {
    return FileStatus::Failed(ErrnoText(ENOENT));
  }
  // The counter rises with each file, so two files open for the same final name still write to
  // separate entries.
  const std::string temporary = PathText(where / PathFromStoreText(TemporaryName(owner, ++temporaries_)));
  files[temporary].clear();
  return std::make_unique<File>(*this, temporary, name);
}

std::vector<DirectoryEntry> MemoryFileSystem::ListDirectory(const std::filesystem::path& directory) {
  const auto held = Hold();
  const std::string where = PathText(directory);
  std::vector<DirectoryEntry> entries;
  // Only direct children match, and files still being written appear under their temporary names.
  for (const auto& [path, content] : files) {
    if (MemoryParentOf(path) == where) entries.push_back({NameOfKey(BaseName(path)), false});
  }
  for (const std::string& path : directories) {
    if (MemoryParentOf(path) == where) entries.push_back({NameOfKey(BaseName(path)), true});
  }
  return entries;
}

LeftoverFiles MemoryFileSystem::RemoveLeftovers(const std::filesystem::path& directory) {
  const auto held = Hold();
  const std::string where = PathText(directory);
  LeftoverFiles found;
  const auto runs = [this](std::uint64_t id) { return runningProcesses.count(id) != 0; };
  for (auto file = files.begin(); file != files.end();) {
    TemporaryOwner writer;
    const Leftover judged = MemoryParentOf(file->first) == where && IsTemporaryName(BaseName(file->first), &writer)
                                ? JudgeLeftover(writer, owner, runs)
                                : Leftover::kOwn;
    if (judged == Leftover::kOtherRun) ++found.ofOtherRuns;
    if (judged == Leftover::kRemove) {
      // Erasing invalidates the iterator, so the loop goes on from the one erase returns and
      // advances by hand otherwise.
      file = files.erase(file);
      ++found.removed;
    } else {
      ++file;
    }
  }
  return found;
}

FileStatus MemoryFileSystem::RemoveFile(const std::filesystem::path& where) {
  const auto held = Hold();
  const std::string path = PathText(where);
  // Looks among files only, so a directory's path fails with ENOENT as well.
  if (files.erase(path) == 0) return FileStatus::Failed(ErrnoText(ENOENT));
  return {};
}

}  // namespace filcabex
