// Output placement: what becomes of each decoded mail.
//
// A mail that takes part in forwarding (it has a mail id or a forwarded id)
// is kept for a second pass; any other mail with content is written at once
// into a message file of its own. FinishRun resolves the forwarded ids of the
// kept mails and writes them, the forwarded mail embedded. WaitForAllFiles
// waits for the files and tells whether every message file could be opened
// and written completely. The files are opened, written and closed by the
// threads of driver/message_pool.h; the console keeps what each message
// printed and the report of a file not written completely in its place
// (driver/pending_files.h).
//
// Message files are named after the mail's folder and local send time. No
// file of a run replaces another of the same run: a name already given gets
// "_2", "_3", ... before ".eml" (a name is given to every file the run
// tries to open, whether it opens or not). Nor does a file replace one of an earlier
// run (common/output_file.h): a file of the same bytes is left as it is, a
// file of other bytes makes the new one take the next free name of its
// series, which standard error names. A mail whose Message-ID the output
// already holds where its file would go (driver/known_mails.h), under any
// name, is not written again: it counts as already there.
//
// Kept mails are not held in memory until the second pass: only their
// MainTOC item, ids and the name and place of their file are kept, and the
// mail is decoded again from the store when it is written. A mail written more than once (a file of its own
// and embedded in the mails forwarding it) is written with the number of its
// earlier writings, so every copy is what writing the one record again and
// again would give.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/byte_io.h"
#include "common/file_system.h"
#include "common/output_file.h"
#include "decode/mail_record.h"
#include "decode/store_reader.h"
#include "driver/known_mails.h"
#include "driver/message_files.h"
#include "driver/message_pool.h"
#include "driver/pending_files.h"
#include "driver/output_format.h"
#include "mime/message_id.h"
#include "mime/message_writer.h"

namespace filcabex {

// The output directory and, in it, the folder ("Root" without one) and
// the time suffix "_%y%m%d_%H%M%S.eml" of the local send time; `taken`
// earlier files of the name add "_<taken + 1>" before ".eml".
std::filesystem::path MakeMailFileName(const MailRecord& record, const std::filesystem::path& outputDir,
                                       std::uint32_t taken = 0);
// The same as the series of names the file may take.
OutputName MailFileName(const MailRecord& record, const std::filesystem::path& outputDir,
                        std::uint32_t taken = 0);

// What became of the message files of a run.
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
};

// The folder in front of a recovered mail's own ("Recovered-In").
inline constexpr char kRecoveredFolderPrefix[] = "Recovered-";

class OutputPlacement final {
 public:
  // `errors` gets the reasons of files that cannot be opened or written;
  // the messages go to `pending` for their outcomes. The messages are
  // written by `workers` threads (driver/message_pool.h), each reading kept
  // mails again through its reader of `readers`; with none, on the
  // caller's thread, kept mails read again from `store`. `storeName` names
  // the store in the lines on a read of it that failed.
  OutputPlacement(FileSystem& files, ByteSink& console, PendingFiles& pending, ByteSink& errors, StoreReader& store,
                  std::string storeName, std::filesystem::path outputDir, std::string_view contentIdDomain,
                  OutputFormat format = OutputFormat::kEml, int workers = 0,
                  std::vector<std::unique_ptr<StoreReader>> readers = {},
                  const std::atomic<int>* interrupt = nullptr);
  ~OutputPlacement();
  OutputPlacement(const OutputPlacement&) = delete;
  OutputPlacement& operator=(const OutputPlacement&) = delete;

  // Takes the finished record of MainTOC item `item`: a mail without ids is
  // written at once (the record goes with it, and `current` gets another
  // one for the next mail), a kept one is remembered by its item, its ids
  // and the name and place of its file.
  void FinishRecord(std::unique_ptr<MailRecord>& current, std::int32_t item);
  // The second pass over the kept mails; releases them. `stop` is asked
  // before each kept mail: when it says yes, the pass ends there and
  // FinishRun returns false.
  bool FinishRun(const std::function<bool()>& stop = nullptr);
  // Waits until every message file is closed (and closes the mbox files);
  // true when every one was opened and written completely.
  bool WaitForAllFiles();
  // For a run that stops early: waits for the files on their way, and
  // removes the mbox files, which are not complete.
  void DropUnfinished();
  // Lets the messages handed over get on, now and then while the run goes.
  void Flush() { pool_.Flush(); }
  // Whether an interrupt kept a message handed over from being written.
  bool Cancelled() const { return pool_.Cancelled(); }
  // What became of the files closed so far (all of them after
  // WaitForAllFiles).
  const FileCounts& Counts() const { return counts_; }

 private:
  struct KeptMail {
    std::int32_t item;
    std::int32_t mailId;
    std::int32_t forwardedId;
    bool hasContent;
    std::size_t weight;  // the size of its record in the store
    std::string stem;    // its file's name before "_2" and ".eml"
    std::string folder;
    std::int64_t date;
    bool recovered;  // found outside the table of contents
    int forwarded = -1;  // the kept mail this one forwards; -1: none found
    // How often it was written so far: a later writing of a mail does not
    // repeat what the first one did (mime/body_part.h).
    int writings = 0;
    // The hash of its own content and the id it forwards as a reading of
    // its own gives them: made when it is first needed.
    std::optional<MessageIdHash> content{};
    std::int32_t readForwardedId = 0;
  };

  void ResolveForwardedMails();
  // Whether the output already holds the mail of Message-ID hash `hash`
  // where its file, of the series `stem`, would go: then it takes its name
  // in the series all the same, and counts as already there.
  bool AlreadyThere(const std::string& folder, const std::string& stem, std::int64_t date,
                    const MessageIdHash& hash);
  // The Message-ID hash of the message that holds the chain of kept mails.
  MessageIdHash ChainHash(const std::vector<int>& chain);
  bool WriteKeptMails(const std::function<bool()>& stop);
  // The kept mails that a file of kept mail `kept` holds: that mail, the
  // one it forwards, the one that one forwards..., up to a mail forwarding
  // none that was found, one already in the chain (a circle), or the
  // nesting bound.
  std::vector<int> ForwardChain(int kept) const;
  // Hands the message of `job` over to be written into a file of its own,
  // named after `stem`: the name is taken now, whether or not the file can
  // then be opened.
  void WriteMailFile(std::shared_ptr<MessageJob> job, const std::string& stem, std::string folder,
                     std::int64_t date);
  // The weight of the record of MainTOC item `item` in the store.
  std::size_t RecordWeight(std::int32_t item) const;
  // Counts and reports what became of a message file.
  void FileClosed(MessageJob& job, const FileStatus& closed);

  MessageFiles messageFiles_;
  KnownMails known_;
  OutputFormat format_;
  std::string contentIdDomain_;
  MailRecord readAgain_;  // a kept mail read again for its hash
  // The messages written whole into each mbox file so far, by its name.
  std::map<std::string, std::uint32_t> inMailbox_;
  // Of those, the messages of mails found outside the table of contents.
  std::map<std::string, std::uint32_t> recoveredInMailbox_;
  ByteSink& console_;
  PendingFiles& pending_;
  ByteSink& errors_;
  StoreReader& store_;
  std::string storeName_;  // as standard error names it
  std::filesystem::path outputDir_;
  std::vector<KeptMail> kept_;
  // How many names of each series this run has given, by the name before
  // its "_2" and ".eml".
  std::unordered_map<std::string, std::uint32_t> taken_;
  FileCounts counts_;
  MessagePool pool_;
};

}  // namespace filcabex
