// Output placement: what becomes of each decoded mail.
//
// A mail that takes part in forwarding (it has a mail id or a forwarded id)
// is kept for a second pass; any other mail with content is written at once
// into a message file of its own. FinishRun resolves the forwarded ids of the
// kept mails and writes them. AllWritten tells whether every message file
// that was opened could be written completely.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/byte_io.h"
#include "common/file_system.h"
#include "decode/mail_record.h"

namespace filcabex {

class OutputPlacement {
 public:
  OutputPlacement(FileSystem& files, ByteSink& console, std::string outputDir,
                  std::string_view contentIdDomain);
  OutputPlacement(const OutputPlacement&) = delete;
  OutputPlacement& operator=(const OutputPlacement&) = delete;
  ~OutputPlacement();

  // Takes the finished record; a kept record is moved out of `current`,
  // which the caller then replaces by a fresh one.
  void FinishRecord(std::unique_ptr<MailRecord>& current);
  // The second pass over the kept mails.
  void FinishRun();
  bool AllWritten() const { return allWritten_; }

 private:
  FileSystem& files_;
  ByteSink& console_;
  std::string outputDir_;
  std::string contentIdDomain_;
  bool allWritten_ = true;
};

}  // namespace filcabex
