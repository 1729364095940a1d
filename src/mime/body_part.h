// The body part of a message: plain text as an 8-bit text/plain part (every
// line ending in CR LF), HTML as a quoted-printable text/html part, and a
// text with inline pictures as a multipart/related entity (its type
// parameter naming the text's type) of the text part and one base64 part
// per picture. The text's charset is ISO-8859-1, or windows-1252 for a text
// that holds a byte 0x80-0x9F that Windows-1252 assigns. A picture whose
// size no reference declared is written with all the bytes of its chunks.
//
// The body is normalized once (guarded by `body.converted`) and the picture
// references rewritten once (guarded by `referencesRewritten`); both change
// the record, so that a second writing of the same mail finds them done.
// Before the first change, the hash of the mail's content as stored is
// taken for its Message-ID (RememberStoredContent).
#pragma once

#include <string_view>

#include "common/byte_io.h"
#include "decode/mail_record.h"

namespace filcabex {

// `boundary` is the message boundary; it frames the related entity.
void WriteBodyPart(MailRecord& record, ByteSink& out, std::string_view boundary, ByteSink& console,
                   std::string_view contentIdDomain);

// Changes the record as `times` writings of its body part would, without
// writing anything: brings a freshly decoded mail into the state in which
// it would be after having been written that often.
void ReplayBodyPartWritings(MailRecord& record, int times, std::string_view contentIdDomain);

}  // namespace filcabex
