// Output placement: what becomes of each decoded mail.
//
// A mail that takes part in forwarding (it has a mail id or a forwarded id)
// is kept for a second pass; any other mail with content is written at once
// into a message file of its own. FinishRun resolves the forwarded ids of the
// kept mails and writes them, the forwarded mail embedded. WaitForAllFiles
// waits for the files and tells whether every message file could be opened
// and written completely. Each file is opened at once; its closing may end
// in the background (driver/pending_files.h), and the console keeps the
// report of a file not written completely in its place.
//
// Message files are named after the mail's folder and local send time. No
// file of a run replaces another of the same run: a name already taken gets
// "_2", "_3", ... before ".eml". Nor does a file replace one of an earlier
// run (common/output_file.h): a file of the same bytes is left as it is, a
// file of other bytes makes the new one take the next free name of its
// series, which standard error names.
//
// Kept mails are not held in memory until the second pass: only their
// MainTOC item and ids are kept, and the mail is decoded again from the
// store when it is written. A mail written more than once (a file of its own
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
#include "driver/message_files.h"
#include "driver/pending_files.h"
#include "driver/output_format.h"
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
  std::uint32_t alreadyThere = 0;  // mails an earlier run had written with the same bytes
  std::uint32_t notWritten = 0;    // files that could not be opened or written completely
};

class OutputPlacement final {
 public:
  // `errors` gets the reasons of files that cannot be opened or written;
  // the files go to `pending` for their closing; kept mails are read again
  // from `store`.
  OutputPlacement(FileSystem& files, ByteSink& console, PendingFiles& pending, ByteSink& errors, StoreReader& store,
                  std::filesystem::path outputDir, std::string_view contentIdDomain,
                  OutputFormat format = OutputFormat::kEml);
  OutputPlacement(const OutputPlacement&) = delete;
  OutputPlacement& operator=(const OutputPlacement&) = delete;

  // Takes the finished record of MainTOC item `item`: a mail without ids is
  // written at once, a kept one is remembered by its item and ids.
  void FinishRecord(MailRecord& current, std::int32_t item);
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
  // What became of the files closed so far (all of them after
  // WaitForAllFiles).
  const FileCounts& Counts() const { return counts_; }

 private:
  struct KeptMail {
    std::int32_t item;
    std::int32_t mailId;
    std::int32_t forwardedId;
    bool hasContent;
    int forwarded = -1;  // the kept mail this one forwards; -1: none found
    // How often it was written so far: a later writing of a mail does not
    // repeat what the first one did (mime/body_part.h).
    int writings = 0;
  };

  void ResolveForwardedMails();
  bool WriteKeptMails(const std::function<bool()>& stop);
  // The kept mail read again from the store.
  std::unique_ptr<MailRecord> LoadKeptMail(int kept);
  // Takes back a record that is no longer needed, so that its memory can
  // serve the next one.
  void ReleaseRecord(std::unique_ptr<MailRecord> record);
  // The kept mails that a file of kept mail `kept` holds: that mail, the
  // one it forwards, the one that one forwards..., up to a mail forwarding
  // none that was found, one already in the chain (a circle), or the
  // nesting bound.
  std::vector<int> ForwardChain(int kept) const;
  // Writes `record` into a message file of its own, with the kept mails of
  // `chain` (empty for a mail that is not kept; else its first entry is the
  // record's) embedded; each of those counts one writing more. A file that
  // cannot be opened is reported, and nothing is written.
  void WriteMailFile(const MailRecord& record, const std::vector<int>& chain);
  // Counts and reports what became of a message file.
  void FileClosed(const OutputFile& file, const std::string& name, bool complete);

  FileSystem& files_;
  MessageFiles messageFiles_;
  OutputFormat format_;
  // The messages written whole into each mbox file so far, by its name.
  std::map<std::string, std::uint32_t> inMailbox_;
  ByteSink& console_;
  PendingFiles& pending_;
  ByteSink& errors_;
  StoreReader& store_;
  std::filesystem::path outputDir_;
  std::string contentIdDomain_;
  std::vector<KeptMail> kept_;
  // Records no longer in use, for the kept mails still to be read.
  std::vector<std::unique_ptr<MailRecord>> spareRecords_;
  // How many files of each name this run has opened, by the name before
  // its "_2" and ".eml".
  std::unordered_map<std::string, std::uint32_t> taken_;
  bool allWritten_ = true;
  FileCounts counts_;
};

}  // namespace filcabex
