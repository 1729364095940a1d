// The message text of a mail and the pictures embedded in it.
//
// An HTML text carries its inline pictures as sections of raw bytes:
//   <BINARY><DATA ID="name" SIZE="n">n bytes</DATA>...</BINARY>
// (markers in any case, "</BINARY>" optional). The text around the
// sections is appended to the record's body, and each block's bytes become
// the next chunk of the image with the block's id. A malformed section ends
// the item silently: its remaining text is dropped, and what was taken
// before it stays. Nothing is returned.
#pragma once

#include <string_view>

#include "decode/mail_record.h"

namespace filcabex {

// Decodes one message text item. `value` is the item's bytes exactly; its
// end acts as the terminating zero. Text ends at the first zero byte, block
// data is taken by count and may hold any byte.
// The pictures' pieces take memory from `buffers` where given.
void DecodeBodyItem(std::string_view value, MailRecord& record, PictureBuffers* buffers = nullptr);

// Appends `segment` (up to its first zero byte) to the body, with no
// separator. An empty segment changes nothing.
void AppendBodyText(MailRecord& record, std::string_view segment);

}  // namespace filcabex
