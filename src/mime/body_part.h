// The body part of a message: plain text as an 8-bit text/plain part (every
// line ending in CR LF), HTML as a quoted-printable text/html part, and a
// text with inline pictures as a multipart/related entity (its type
// parameter naming the text's type) of the text part and one base64 part
// per picture. The text's charset is ISO-8859-1, or windows-1252 for a text
// that holds a byte 0x80-0x9F that Windows-1252 assigns. A picture whose
// size no reference declared is written with all the bytes of its chunks.
//
// Writing prepares the text first (PrepareBody): it is normalized once and
// its picture references are rewritten, into a text of the writing's own;
// the record is only read. A mail written more than once in a run (a file
// of its own and embedded in the mails forwarding it) comes out as writing
// one text again and again would give: the normalization and a completed
// rewriting are done once, and their console notices come at the first
// writing only, while a rewriting that fails (a tag without its ">") runs
// again, and says so, at every writing. `earlierWritings` says how often
// the mail was written before.
#pragma once

#include <string_view>

#include "common/byte_io.h"
#include "decode/mail_record.h"
#include "render/inline_references.h"

namespace filcabex {

enum class BodyForm { kPlain, kPlainRelated, kHtml, kRelated };

// The text a writing of the body part writes, and how it frames it.
struct PreparedBody {
  BodyForm form = BodyForm::kPlain;
  ReferencedText content;
};

// The body of a mail with a body (`record.body.Present()`) as its writing
// after `earlierWritings` others gives it; the notices of this writing go
// to `console`.
PreparedBody PrepareBody(const MailRecord& record, int earlierWritings, ByteSink& console,
                         std::string_view contentIdDomain);

// Whether the body part writes the lines of the mail's text as they stand
// (a plain text: an 8-bit part), so that a line of it could look like a
// delimiter of the message; an HTML text is quoted-printable.
bool WritesTextAsItStands(const MailRecord& record);

// `boundary` is the message boundary; it frames the related entity.
void WriteBodyPart(const MailRecord& record, ByteSink& out, std::string_view boundary, ByteSink& console,
                   std::string_view contentIdDomain, int earlierWritings = 0);

}  // namespace filcabex
