// Line-mark normalization of a mail body before it is written.
//
// The store marks line breaks in a body as CR LF, a lone CR, a lone LF or
// the byte 0x7F, and HTML bodies may carry <PRE> tags that no longer fit
// once the text is sent as HTML. These operations return the normalized
// text and leave the stored one as it is; which text a writing normalizes
// is decided by the body preparation (mime/body_part.h). Nothing here
// fails.
#pragma once

#include <string>
#include <string_view>

#include "common/byte_io.h"

namespace filcabex {

// Plain text: every 0x7F byte becomes CR LF; CR and LF bytes stay exactly
// as stored.
std::string NormalizedPlainText(std::string_view text);

// HTML: the text is cut into spans at the markers <HTML>, </HTML> and
// <!DOCTYPE HTML (any letter case). Everything from a span that starts with
// <!DOCTYPE HTML on is kept unchanged; every other span loses its PRE tags
// and has its line marks converted, by ConvertSpanKeepBreaks when it holds
// a <BR> tag and by ConvertSpanInsertBr otherwise. A text without any line
// mark or PRE tag is kept as it is. When the rewritten text outgrows the
// size its survey predicted, the console gets a buffer overflow notice; the text is complete all the same.
std::string NormalizedHtmlText(std::string_view text, ByteSink& console);

// Appends the conversion of `span` to `output` for a span that already has
// <BR> tags: CR LF and lone LF and 0x7F become CR LF, a lone CR is dropped,
// PRE tags vanish. Nothing after the span is looked at.
void ConvertSpanKeepBreaks(std::string_view span, std::string& output);

// Appends the conversion of `span` to `output` for a span without <BR>
// tags: CR LF and 0x7F become "<br>" CR LF, a lone CR or LF becomes CR LF,
// PRE tags vanish. Nothing after the span is looked at.
void ConvertSpanInsertBr(std::string_view span, std::string& output);

}  // namespace filcabex
