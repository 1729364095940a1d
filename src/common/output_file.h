// Output files that appear whole or not at all.
//
// Every file the converter writes takes its real name only once it is
// complete and closed: a file of a real name never holds fewer bytes than
// it will. Until then it has no name where the system makes such files
// (on Linux: an unnamed file in the directory it belongs in, given its name
// by a link), which a cut-off run leaves nothing of; elsewhere it has a
// temporary name in that directory (or in the one named for it), a name
// that no mail program takes for a message (".filcabex-HOST-PID-TOKEN-N.part").
// A file that cannot be written completely is removed.
//
// Taking the name never replaces another file. Where the name is taken by a
// file with exactly the same bytes, that file is left as it is (a second
// run of the same store changes nothing) and the new one is dropped; where
// it is taken by other bytes, the file takes the next free name of its
// series: "In_030304_142403.eml", "In_030304_142403_2.eml", ..._3. One
// file only is ever written over: an empty one, where the new file is not
// empty. An empty file under a real name holds no mail; it is what a power
// loss leaves of a file whose bytes had not reached the disk yet.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/byte_io.h"

namespace filcabex {

// The series of names an output file may take: `stem` + `extension` in
// `directory` for index 1, `stem` + "_<index>" + `extension` for index 2
// and up. A file tries the names from `index` on.
struct OutputName {
  std::filesystem::path directory;
  std::filesystem::path stem;
  std::filesystem::path extension;
  std::uint32_t index = 1;
  // The path of index 1 exactly as it was given, where it was (Of): its
  // separators may differ from those `directory` joins with.
  std::filesystem::path given{};
  // Where the file is written until it takes its name (a Maildir's tmp/);
  // empty: in `directory`. It must lie on the same file system.
  std::filesystem::path temporaryDirectory{};

  // The name of `index`.
  std::filesystem::path Path() const { return PathAt(index); }
  std::filesystem::path PathAt(std::uint32_t at) const;
  // The name of a path as it stands: its directory, its stem and its last
  // extension ("box.pfc.txt": stem "box.pfc", extension ".txt").
  static OutputName Of(const std::filesystem::path& path);
};

// Who writes a temporary file: the host, the process and the run. The
// process id alone does not tell: two hosts writing to one share, or two
// containers on one host, may run processes of the same id, and an id
// comes back after its process ended. The host is the machine's name
// (on Linux with the number of the process's PID namespace); the token
// is drawn at random for every run.
struct TemporaryOwner {
  std::string host;  // letters, digits, '.' and '_'; empty in the older form
  std::uint64_t processId = 0;
  std::string token;  // 16 hexadecimal digits; empty in the older form
};
// Whether a name of this program's temporary files, ".filcabex-HOST-PID-
// TOKEN-N.part", or ".filcabex-PID-N.part" as older versions named them
// (with no host and no token), and who wrote it.
bool IsTemporaryName(std::string_view name, TemporaryOwner* owner = nullptr);
// The temporary name number `number` of `owner`.
std::string TemporaryName(const TemporaryOwner& owner, std::uint64_t number);
// The name number `number` of process `processId` in the older form.
std::string TemporaryName(std::uint64_t processId, std::uint64_t number);
// A host name in the form a temporary name holds it: every byte but
// letters, digits, '.' and '_' as '_', at most 64 of them, "host" for none.
std::string TemporaryHost(std::string_view host);

// What a run does with a temporary file it finds, written by `found`:
// its own (`self`) it leaves alone; one of its host whose process is gone
// (or is this run's process, for an earlier run of a reused id) is a
// leftover; any other may be a run writing there now. A name of the older
// form counts as one of this host's. `otherProcessRuns` says whether
// another process of an id runs on this host.
enum class Leftover { kOwn, kRemove, kOtherRun };
Leftover JudgeLeftover(const TemporaryOwner& found, const TemporaryOwner& self,
                       const std::function<bool(std::uint64_t)>& otherProcessRuns);

// A file being written. Close (ByteSink) writes what is left, closes the
// file and gives it its name; it returns false when the file could not be
// written completely, which is then removed. Placed and PlacedPath tell,
// after Close, where the bytes went.
class OutputFile : public ByteSink {
 public:
  enum class Placement {
    kNone,      // not closed yet, or not written completely
    kNew,       // the file took its name
    kSame,      // a file of the same bytes had the name; it is left alone
    kOtherName,  // another file had the name: the file took the next free one
    kTakenBack   // an empty file had the name: the file took its place
  };
  virtual Placement Placed() const = 0;
  // The name the file took (for kSame: the name of the file left alone).
  virtual std::filesystem::path PlacedPath() const = 0;
  // Drops the file: nothing more is written, and its temporary file is
  // removed; it takes no name. For a run that stops before the file is
  // complete. For a part (StartPart): takes its bytes back out of the file.
  virtual void Discard() = 0;
  // Says that the file will be dropped (Discard follows once its parts are
  // closed): bytes still on their way to it need not reach it, so that a
  // run that stops is not held up by writing what it removes.
  virtual void Abandon() {}
  // Gives the file, once complete, this modification and access time, in
  // seconds since 1970 (the send time of the mail it holds); without it the
  // file keeps the time it was written.
  virtual void SetTime(std::int64_t seconds) = 0;
  // Starts a part of a file that holds several messages (an mbox file):
  // what is written to the part goes into this file. The part's Close says
  // whether all of it reached the file; a part that did not is taken back
  // out of it, so that the file keeps every whole part before it. A part is
  // closed before the next one starts, and the file is not written to
  // while a part is open; the file outlives its parts. A part's Placed is
  // kNew once complete, its PlacedPath the file's first name.
  virtual std::unique_ptr<OutputFile> StartPart() = 0;
  // Starts closing without waiting for bytes still on their way to the
  // disk; nothing may be written after it. Close then waits for the
  // closing to end and returns its outcome. A file that is written at once
  // (in memory) needs no start: its Close does it all without waiting.
  virtual void CloseInBackground() {}
  // After CloseInBackground: whether the closing has ended, so that Close
  // returns without waiting.
  virtual bool ClosingEnded() { return true; }
};

// Gives a complete temporary file its name from the series of `name`,
// without replacing any file. `tryName` moves the temporary file to a name
// unless that name is taken: it returns 0, or the error number (EEXIST when
// taken); `sameBytes` compares the file of a taken name with the temporary
// file: 0 when it holds exactly its bytes, EEXIST when it holds others (or
// is no file), or the error number that kept it from being read, which
// fails the file (a file that cannot be read may be this very mail: no
// copy of it goes under the next name); `drop` removes the temporary file. Sets
// `placedAt` and returns the placement, or kNone with `error` set.
// `takeBackEmpty` (may be null) removes the file of a taken name if that
// file is empty and the temporary file is not, and says whether it did: the
// name is then tried once more.
OutputFile::Placement PlaceFile(const OutputName& name,
                                const std::function<int(const std::filesystem::path&)>& tryName,
                                const std::function<int(const std::filesystem::path&)>& sameBytes,
                                const std::function<void()>& drop, std::filesystem::path& placedAt,
                                int& error,
                                const std::function<bool(const std::filesystem::path&)>& takeBackEmpty = nullptr);

}  // namespace filcabex
