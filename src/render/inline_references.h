// Points the picture references of an HTML body at the image parts of the
// message.
//
// In the stored HTML a picture carried inside the mail is named by a BODY
// tag (background) or an IMG tag with SRC (file name), ID (image id) and
// DATASIZE (byte count) attributes. The rewrite turns each such reference
// into a "cid:<id>@<domain>" reference, drops the ID and DATASIZE
// attributes (and BACKGROUND in the BODY tag), and gives each named
// InlineImage its `declaredSize` and a `contentType` text with the MIME type
// and the file name (a name that needs the extended parameter form gets the
// encoded-word form after it too). Other attributes stay in their order. A tag area that
// comes out shorter is padded with blanks so its ">" keeps its place; one
// that comes out longer makes the body grow, and `body.length` grows by the
// same count.
//
// Returns true when every tag met could be handled, and sets
// `referencesRewritten` so that a second call does nothing (and returns
// true). Returns false when a BODY or IMG tag has no ">" after it: tags
// handled before it stay rewritten and `referencesRewritten` stays unset.
// Notices about missing sizes and unknown picture types go to `console`.
#pragma once

#include <string_view>

#include "common/byte_io.h"
#include "common/content_id_domain.h"
#include "decode/mail_record.h"

namespace filcabex {

bool RewriteInlineReferences(MailRecord& record, ByteSink& console,
                             std::string_view contentIdDomain = ContentIdDomain);

}  // namespace filcabex
