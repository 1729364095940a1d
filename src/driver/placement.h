// Output placement: what becomes of each decoded mail.
//
// A mail that takes part in forwarding (it has a mail id or a forwarded id)
// is kept for a second pass; any other mail with content is written at once
// into a message file of its own. FinishRun resolves the forwarded ids of the
// kept mails and writes them, the forwarded mail embedded. AllWritten tells
// whether every message file that was opened could be written completely.
//
// Message files are named after the mail's folder and local send time. No
// file of a run replaces another of the same run: a name already taken gets
// "_2", "_3", ... before ".eml".
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/byte_io.h"
#include "common/file_system.h"
#include "decode/mail_record.h"

namespace filcabex {

// The output directory, the native separator, the folder ("Root" without
// one) and the time suffix "_%y%m%d_%H%M%S.eml" of the local send time.
std::string MakeMailFileName(const MailRecord& record, const std::string& outputDir);

class OutputPlacement {
 public:
  OutputPlacement(FileSystem& files, ByteSink& console, std::string outputDir,
                  std::string_view contentIdDomain);
  OutputPlacement(const OutputPlacement&) = delete;
  OutputPlacement& operator=(const OutputPlacement&) = delete;

  // Takes the finished record; a kept record is moved out of `current`,
  // which the caller then replaces by a fresh one.
  void FinishRecord(std::unique_ptr<MailRecord>& current);
  // The second pass over the kept mails; releases them.
  void FinishRun();
  bool AllWritten() const { return allWritten_; }

 private:
  void ResolveForwardedMails();
  void WriteKeptMails();
  void WriteMailFile(MailRecord& record);

  FileSystem& files_;
  ByteSink& console_;
  std::string outputDir_;
  std::string contentIdDomain_;
  std::vector<std::unique_ptr<MailRecord>> kept_;
  // How many files of each name this run has opened.
  std::unordered_map<std::string, int> taken_;
  bool allWritten_ = true;
};

}  // namespace filcabex
