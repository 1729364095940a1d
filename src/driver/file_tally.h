// What became of the message files of a run, counted as it goes.
//
// A message of a file of its own counts when its file is closed. A message
// in an mbox file waits for the whole file: it counts with the file's
// outcome when the file is closed (complete, the same bytes as one already
// there, or not written), and not at all when the mbox files are dropped.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/output_file.h"

namespace filcabex {

struct FileCounts {
  std::uint32_t written = 0;       // files that took a name
  std::uint32_t otherName = 0;     // of those, files whose name was taken on disk
  std::uint32_t alreadyThere = 0;  // mails an earlier run had written (the same Message-ID or bytes)
  std::uint32_t underOtherNames = 0;  // of those, mails found under other names only
  std::uint32_t notWritten = 0;    // files that could not be opened or written completely
  // Files (message files, mbox files) that took the name of an empty file,
  // which they wrote over.
  std::uint32_t takenBack = 0;
  std::uint32_t recovered = 0;     // of the files written, those of mails found outside the table

  bool operator==(const FileCounts&) const = default;
};

class FileTally final {
 public:
  // A mail the output holds already, found under a name of its series or
  // (`underAnotherName`) under another name only; it is not written.
  void AlreadyThere(bool underAnotherName);
  // A message whose file could not be opened or written completely.
  void NotWritten();
  // A message written completely into a file of its own, which was placed
  // as `placed`; `recovered`: a mail found outside the table of contents.
  void Written(OutputFile::Placement placed, bool recovered);
  // A message written completely into a part of mbox file `box`, which was
  // placed as `placed`: it counts when the mbox file is closed.
  void WrittenIntoMailbox(const std::string& box, OutputFile::Placement placed, bool recovered);
  // Mbox file `box` was closed: `complete` or not, placed as `placed`.
  void MailboxClosed(const std::string& box, bool complete, OutputFile::Placement placed);
  // The mbox files were dropped: their messages count nowhere.
  void MailboxesDropped() { mailboxes_.clear(); }

  const FileCounts& Counts() const { return counts_; }

 private:
  // Counts what the placing of a file that took a name says.
  void Placed(OutputFile::Placement placed);

  // The messages waiting for their mbox file, by its name.
  struct Mailbox {
    std::uint32_t messages = 0;
    std::uint32_t recovered = 0;  // of those, mails found outside the table of contents
  };
  std::map<std::string, Mailbox> mailboxes_;
  FileCounts counts_;
};

}  // namespace filcabex
