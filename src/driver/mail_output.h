// Where each decoded mail goes: into a message file at once, or kept for
// the second pass.
//
// A mail that takes part in forwarding (it has a mail id or a forwarded id)
// is kept for the second pass (driver/forward_plan.h); any other mail with
// content is handed over at once to be written into a message file of its
// own, named by the run's MailNamer (driver/mail_names.h). WriteKeptMails
// links the forwarded ids of the kept mails and hands each kept mail with
// content over, the mails it forwards embedded. WaitForFiles waits for the
// files and tells whether every message file could be opened and written
// completely. The files are opened, written and closed by the threads of
// driver/message_pool.h; the console keeps what each message printed and
// the report of a file not written completely in its place
// (driver/pending_files.h); what became of each file is counted in the
// run's FileTally (driver/file_tally.h).
//
// Kept mails are not held in memory until the second pass: only their
// MainTOC item, ids and the name and place of their file are kept, and the
// mail is decoded again from the store when it is written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "common/file_status.h"
#include "decode/mail_record.h"
#include "decode/store_reader.h"
#include "driver/file_tally.h"
#include "driver/forward_plan.h"
#include "driver/mail_names.h"
#include "driver/message_files.h"
#include "driver/message_pool.h"
#include "driver/pending_files.h"
#include "mime/message_id.h"

namespace filcabex {

class MailOutput final {
 public:
  // Where the lines of a run go: the console, standard error, and the
  // store's name as standard error gives it in the lines on a read of it
  // that failed.
  struct Reports {
    ByteSink& console;
    ByteSink& errors;
    std::string storeName;
  };
  // The messages go to `pool`, which writes them into `files`, and to
  // `pending` for their outcomes; kept mails are read again from `store`
  // for the hashes of their chains.
  MailOutput(StoreReader& store, MessageFiles& files, MessagePool& pool, PendingFiles& pending, MailNamer& namer,
             FileTally& tally, Reports reports);
  ~MailOutput();
  MailOutput(const MailOutput&) = delete;
  MailOutput& operator=(const MailOutput&) = delete;

  // Takes the decoded record of MainTOC item `item` and returns the record
  // to decode the next mail into. A mail without ids is handed over at once
  // with its record, and the record returned is a recycled one of the pool;
  // a kept mail is remembered by its item, its ids and the name and place
  // of its file, and its own record comes back.
  std::unique_ptr<MailRecord> WriteOrKeep(std::unique_ptr<MailRecord> record, std::int32_t item);
  // The second pass: hands over every kept mail with content, with the
  // chain of mails it forwards, and forgets them. `stop` is asked before
  // each kept mail: when it says yes, the pass ends there and returns
  // false.
  bool WriteKeptMails(const std::function<bool()>& stop = nullptr);
  // Waits until every message file is closed and closes the mbox files;
  // true when every one was opened and written completely.
  bool WaitForFiles();
  // For a run that stops early: waits for the files on their way, and
  // removes the mbox files, which are not complete.
  void DropUnfinished();

 private:
  // What the second pass needs of a kept mail besides its ids (the plan
  // has them, by the same number).
  struct KeptMail {
    bool hasContent;
    std::size_t weight;  // the size of its record in the store
    std::string stem;    // its file's name before "_2" and ".eml"
    std::string folder;
    std::int64_t date;
    bool recovered;  // found outside the table of contents
    // The hash of its own content and the id it forwards as a reading of
    // its own gives them: made when it is first needed.
    std::optional<MessageIdHash> content{};
    std::int32_t readForwardedId = 0;
  };

  // Whether the output already holds the mail of Message-ID hash `hash`
  // where its file, of the series `stem`, would go: then it takes its name
  // in the series all the same, and counts as already there.
  bool AlreadyThere(const std::string& folder, const std::string& stem, std::int64_t date,
                    const MessageIdHash& hash);
  // The Message-ID hash of the message that holds `chain`.
  MessageIdHash ChainHash(const ForwardPlan::Chain& chain);
  // Hands the message of `job` over to be written into a file of its own,
  // named after `stem`: the name is taken now, whether or not the file can
  // then be opened.
  void HandOver(std::shared_ptr<MessageJob> job, const std::string& stem, std::string folder, std::int64_t date);
  // The weight of the record of MainTOC item `item` in the store.
  std::size_t RecordWeight(std::int32_t item) const;
  // Reports and counts what became of a message file.
  void FileClosed(MessageJob& job, const FileStatus& closed);

  StoreReader& store_;
  MessageFiles& files_;
  MessagePool& pool_;
  PendingFiles& pending_;
  MailNamer& namer_;
  FileTally& tally_;
  Reports reports_;
  ForwardPlan plan_;
  std::vector<KeptMail> kept_;  // by the plan's numbers
  MailRecord readAgain_;        // a kept mail read again for its hash
};

}  // namespace filcabex
