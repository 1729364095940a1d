// Where the messages of a run go, in the output format chosen
// (driver/output_format.h): a file of its own per message (.eml, or a
// Maildir message moved from tmp/ into cur/), or a part of the mbox file
// of the mail's folder.
//
// Open gives the file or part a message is written to and the name the
// console uses for it; Write sends the message file bytes there in the
// form of the format. Each file and each part is closed by the caller
// (through driver/pending_files.h). The mbox files stay open for the whole
// run: FinishMailboxFiles closes them once every part is closed, and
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

class MessageFiles {
 public:
  // `errors` gets the reasons of directories that cannot be made.
  MessageFiles(FileSystem& files, ByteSink& errors, OutputFormat format, std::filesystem::path outputDir);
  MessageFiles(const MessageFiles&) = delete;
  MessageFiles& operator=(const MessageFiles&) = delete;

  struct Destination {
    std::unique_ptr<OutputFile> file;  // null: it could not be opened (FileSystem::LastError)
    std::string name;                  // as the console names it
  };
  // Where the message of `record` goes whose .eml file takes the names of
  // `emlName` in this run. The file takes the mail's send time.
  Destination Open(const MailRecord& record, const OutputName& emlName);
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
  std::vector<MailboxFile> FinishMailboxFiles();
  void DropMailboxFiles();

 private:
  struct Mailbox {
    std::unique_ptr<OutputFile> file;
    std::string name;         // as the console names it
    std::int64_t newest = 0;  // the latest send time of its mails
  };
  // The directory of a Maildir folder with its cur/, new/ and tmp/, made
  // when its first mail comes; false when it could not be made.
  bool MaildirReady(const std::filesystem::path& folder);

  FileSystem& files_;
  ByteSink& errors_;
  OutputFormat format_;
  std::filesystem::path outputDir_;
  std::map<std::string, Mailbox> mailboxes_;  // by folder
  std::set<std::string> maildirsReady_;
  std::set<std::string> maildirsFailed_;
};

}  // namespace filcabex
