// The mails an earlier run already wrote into the output, known by their
// Message-ID whatever their files are named now.
//
// Mail programs rename the files they take over (a Maildir reader puts its
// flags into the name, a synchronizer its own numbers), and a run with
// another time zone gives every .eml file another name; the Message-ID of
// a mail stays the same (mime/message_id.h). KnownMails reads, once, the
// Message-ID of every message the output directory holds in the format of
// the run, where a run of that format would have put the mails of a
// folder: the .eml files whose names start with the folder's name, "_" and
// a digit; the folder's Maildir messages in cur/ and new/; the folder's
// mbox files ("In.mbox", "In_2.mbox", ...). Only the header of a message
// is read, up to its first empty line (or the end of the file); an mbox
// file is read through for the beginnings of its messages. A directory
// without messages costs one listing.
//
// Take then counts each message off once: a mail that this run writes into
// a folder as often as the folder holds its Message-ID is there every time.
// Used by the converting thread alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/file_system.h"
#include "common/output_file.h"
#include "driver/output_format.h"

namespace filcabex {

// The Message-ID of a message header (the text up to its first empty
// line): the value of its first Message-ID field, folded lines joined and
// blanks around it dropped; empty when it has none.
std::string MessageIdOfHeader(std::string_view header);

class KnownMails {
 public:
  // Reads the Message-IDs of the messages in `outputDir` (it may not
  // exist: then there are none).
  KnownMails(FileSystem& files, OutputFormat format, const std::filesystem::path& outputDir);
  KnownMails(const KnownMails&) = delete;
  KnownMails& operator=(const KnownMails&) = delete;

  // Whether the output holds any message where the mails of `folder` go.
  bool AnyIn(const std::string& folder);

  enum class Found {
    kNo,               // not there, or every message of the ID already taken
    kUnderItsName,     // there, under a name of `series`
    kUnderAnotherName  // there, under another name only
  };
  // Takes a message of `messageId` in `folder` that no earlier Take took.
  // `series` is the names this run would give the mail's file.
  Found Take(const std::string& folder, const std::string& messageId, const OutputName& series);

 private:
  // A message found in the output: the Maildir folder it lies in (none
  // for the other formats), its file's name, its path from the output
  // directory ("In/cur/<name>" in a Maildir, the name otherwise) and its
  // Message-ID.
  struct Message {
    std::string folder;
    std::string name;
    std::string path;
    std::string id;
  };
  // The messages of one folder, by Message-ID: how many are not taken yet,
  // and the paths of their files from the output directory.
  struct Held {
    std::uint32_t left = 0;
    std::vector<std::string> paths;
  };
  using FolderMessages = std::unordered_map<std::string, Held>;

  // Reads the message (or the mbox file) `name` in `directory`, whose path
  // from the output directory starts with `pathStart`.
  void ReadFile(const std::filesystem::path& directory, const std::string& folder, const std::string& pathStart,
                const std::filesystem::path& name);
  void ReadMailbox(ByteSource& file, const Message& where);
  bool BelongsTo(const Message& message, const std::string& folder) const;
  FolderMessages& Of(const std::string& folder);

  FileSystem& files_;
  OutputFormat format_;
  std::filesystem::path outputDir_;
  std::vector<Message> messages_;
  std::map<std::string, FolderMessages> folders_;
};

}  // namespace filcabex
