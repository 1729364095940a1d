// Points the picture references of an HTML body at the image parts of the
// message.
//
// In the stored HTML a picture carried inside the mail is named by a BODY
// tag (background) or an IMG tag with SRC (file name), ID (image id) and
// DATASIZE (byte count) attributes. The rewrite turns each such reference
// into a "cid:<id>@<domain>" reference, drops the ID and DATASIZE
// attributes (and BACKGROUND in the BODY tag), and gives the description of
// each named picture its `declaredSize` and a `contentType` text with the
// MIME type and the file name (a name that needs the extended parameter
// form gets the encoded-word form after it too). Other attributes stay in
// their order. A tag area that comes out shorter is padded with blanks so
// its ">" keeps its place; one that comes out longer makes the text grow.
// The mail record is only read: the text and the descriptions are the
// caller's, and a caller that rewrites an already rewritten text gets what
// a second walk over it gives.
//
// Returns true when every tag met could be handled. Returns false when a
// BODY or IMG tag has no ">" after it: tags handled before it stay
// rewritten. Notices about missing sizes and unknown picture types go to
// `console`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_io.h"
#include "common/content_id_domain.h"
#include "decode/mail_record.h"

namespace filcabex {

// What the references of a text say of one picture of the mail.
struct ImageDescription {
  std::int32_t declaredSize = 0;
  std::optional<std::string> contentType;  // none: no reference named the picture
};

// An HTML text on its way to being written, and the descriptions of the
// mail's pictures, one per picture in the order of the record's `images`.
struct ReferencedText {
  std::string text;
  std::vector<ImageDescription> images;
};

bool RewriteInlineReferences(ReferencedText& body, const MailRecord& record, ByteSink& console,
                             std::string_view contentIdDomain = ContentIdDomain);

}  // namespace filcabex
