// Reads a store as a conversion's walk does, without a conversion: the
// mails the store reader decodes, each with its MainTOC item and its tag
// log entries, and what the reader printed. For the tests of the decoder
// and of the walk, which need no output files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decode/mail_record.h"

namespace filcabex {

struct DecodedMail {
  std::int32_t item = 0;
  MailRecord record;
  std::string tagLog;  // its tag log entries, without the line end the run adds
  bool damaged = false;
};

struct DecodedStore {
  bool opened = false;      // the header and the table could be read
  std::string console;      // what the reader printed
  std::vector<DecodedMail> mails;
  bool damaged = false;     // a record could not be read whole
};

// Opens `store` and reads every item of its table, each mail decoded whole.
DecodedStore DecodeStore(const std::string& store);

}  // namespace filcabex
