// Sender and recipient lists.
//
// The store keeps an address list as free text: entries separated by
// commas, line ends or tabs, with comments in parentheses and display names
// in double quotes (a comma in either does not end an entry; a line end or
// a tab does). A list is stored
// normalized, one entry per line, the lines separated by a single "\n" and
// no empty line at the end. A list made only of separators is present,
// with an empty text. None of these calls returns a result.
#pragma once

#include <string_view>

#include "common/byte_io.h"
#include "decode/mail_record.h"

namespace filcabex {

// Replaces `field` by the normalized form of `text` (which ends at its
// first zero byte). An empty text leaves the field absent.
void NormalizeAddressList(TextField& field, std::string_view text);

// The sender of a received mail: the folder becomes "In" and the list
// replaces any sender stored before.
void StoreReceivedSender(MailRecord& record, std::string_view text);

// The sender of a sent mail. When a sender is already present, the console
// gets a conflict line and nothing changes; otherwise the folder becomes
// "Out" and the list is stored.
void StoreSentSender(MailRecord& record, std::string_view text, ByteSink& console);

// The Reply-To list; ignored when the stored sender list equals the raw
// text, ASCII letters in either case.
void StoreReplyTo(MailRecord& record, std::string_view text);

// The Original-Recipient list; ignored when the stored To list equals the
// raw text, ASCII letters in either case.
void StoreOriginalRecipient(MailRecord& record, std::string_view text);

}  // namespace filcabex
