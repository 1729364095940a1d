// Send times of a mail record: the 32-bit send time item and the text date.
//
// The number is a day count (days since 1899-12-30, converted to the local
// midnight of that day), seconds since 1970, or seconds since 1980; which
// one is told by its size and by the record's format version. A TimeBase
// item, if the record has one, only decides whether a warning is printed.
// Both calls store into `record.date` and keep it within 0 to 2147483647:
// a result outside that range leaves `date` as it was. Both also add the
// item as stored to `record.sendTimes`, whether it changes `date` or not.
// Neither returns a result; diagnostics go to the console sink.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/byte_io.h"
#include "decode/mail_record.h"

namespace filcabex {

// Decodes the value `v` of a send time item. Writes one tag log entry
// naming the encoding the size of `v` suggests, warns on the console where
// that disagrees with the record's TimeBase or where the result looks
// implausible, and replaces `date` unless the stored time has a time of day
// other than local midnight.
void DecodeTimestamp(std::int32_t v, MailRecord& record, const RecordDecodeState& state,
                     ByteSink& tagLog, ByteSink& console);

// Decodes a text send time "DD.MM.YY hh:mm:ss" read as local time. `text`
// ends at its first zero byte. Does nothing when `date` is already set.
void DecodeTextDate(std::string_view text, MailRecord& record);

}  // namespace filcabex
