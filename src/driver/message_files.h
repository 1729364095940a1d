// Where the messages of a run go, in the output format chosen
// (driver/output_format.h): a file of its own per message (.eml, or a
// Maildir message moved from tmp/ into cur/), or a part of the mbox file
// of the mail's folder.
//
// Open gives the file or part a message is written to and the name the
// console uses for it; Write sends the message file bytes there in the
// form of the format. Each file and each part is closed by the caller
// (through driver/pending_files.h). Open is called by one thread at a
// time, in the order of the run; Write may be called by several threads
// at once, each for a file or part of its own. Where the format and the
// file system allow it (OpensOnThreads), PrepareOpen may take the place of
// Open in the order of the run, and the files are then opened by
// OpenPrepared, from several threads at once. An mbox file holds its
// parts in the order they were opened: a part written out of turn waits
// in memory until the parts before it are in the file. The mbox files stay open for the whole
// run: CloseMailboxFiles closes them once every part is closed, and
// DropMailboxFiles, for a run that stops early, removes them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "common/file_system.h"
#include "common/output_file.h"
#include "decode/mail_record.h"
#include "driver/output_format.h"

namespace filcabex {

class MailboxTurns;

class MessageFiles {
 public:
  MessageFiles(FileSystem& files, OutputFormat format, std::filesystem::path outputDir);
  MessageFiles(const MessageFiles&) = delete;
  MessageFiles& operator=(const MessageFiles&) = delete;

  struct Destination {
    std::unique_ptr<OutputFile> file;  // null: it could not be opened
    std::string name;                  // as the console names it
    std::string reason;                // why it could not be opened
    // A part of an mbox file: the file takes its parts in the order they
    // were opened, whichever order they are closed in.
    bool part = false;
  };
  // Where the message of a mail of `folder` goes whose .eml file takes the
  // names of `emlName` in this run. The file takes the mail's send time
  // `date` (seconds since 1970; 0: none). `errors` gets the reasons of
  // directories that cannot be made.
  Destination Open(const std::string& folder, std::int64_t date, const OutputName& emlName, ByteSink& errors);
  // Whether the files may be opened by several threads at once: files of
  // their own (not parts of an mbox file), on a file system that allows it.
  bool OpensOnThreads() const;
  // Where OpensOnThreads, in the order of the run: makes what the file of
  // such a mail needs before it is opened (the directories of a Maildir
  // folder). Fails, with the reasons in `errors` too, when that cannot be
  // made: NotReady then says why the file cannot be opened.
  FileStatus PrepareOpen(const std::string& folder, std::int64_t date, const OutputName& emlName, ByteSink& errors);
  // The destination of such a mail whose PrepareOpen failed with `status`:
  // its name, no file, and the reason.
  Destination NotReady(const std::string& folder, std::int64_t date, const OutputName& emlName,
                       const FileStatus& status) const;
  // After PrepareOpen said yes for the mail: opens its file, on any thread.
  Destination OpenPrepared(const std::string& folder, std::int64_t date, const OutputName& emlName);
  // The names the file or the mbox file of such a mail may take.
  OutputName NameOf(const std::string& folder, std::int64_t date, const OutputName& emlName) const;
  // Writes the message into `file` (from Open): `write` writes the bytes of
  // its message file into the sink it is given.
  void Write(const MailRecord& record, OutputFile& file, const std::function<void(ByteSink&)>& write) const;

  // What became of an mbox file at its closing.
  struct MailboxFile {
    std::string name;  // as the console names it
    bool complete = false;
    std::string reason;  // why not
    OutputFile::Placement placed = OutputFile::Placement::kNone;
    std::string placedAt;
  };
  std::vector<MailboxFile> CloseMailboxFiles();
  void DropMailboxFiles();
  // Before DropMailboxFiles, while parts may still be closing: what is on
  // its way to the mbox files need not reach them.
  void AbandonMailboxFiles();

 private:
  struct Mailbox {
    std::unique_ptr<OutputFile> file;
    std::string name;         // as the console names it
    std::int64_t newest = 0;  // the latest send time of its mails
    std::shared_ptr<MailboxTurns> turns;  // the order of its parts
  };
  // The directory of a Maildir folder with its cur/, new/ and tmp/, made
  // when its first mail comes; fails when it could not be made.
  FileStatus MaildirReady(const std::filesystem::path& folder, ByteSink& errors);

  FileSystem& files_;
  OutputFormat format_;
  std::filesystem::path outputDir_;
  std::map<std::string, Mailbox> mailboxes_;  // by folder
  std::set<std::string> maildirsReady_;
  std::set<std::string> maildirsFailed_;
};

}  // namespace filcabex
