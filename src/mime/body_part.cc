#include "mime/body_part.h"

#include <algorithm>
#include <cstring>

#include "common/console_messages.h"
#include "common/text.h"
#include "render/base64.h"
#include "render/body_normalization.h"
#include "render/inline_references.h"
#include "render/quoted_printable.h"

namespace filcabex {

namespace {

// The bytes of one picture as they lie in its chunks: what was appended,
// then `zeros` zero bytes up to the declared size where appending stopped
// early. Sized by what is encoded, never by a declared size alone.
struct ImagePieces {
  std::vector<std::string_view> pieces;
  std::size_t zeros = 0;
};

ImagePieces CollectImage(const InlineImage& image, std::int32_t declaredSize, std::int32_t date,
                         ByteSink& console) {
  // A negative declared size claims nothing.
  const std::int64_t declared = std::max<std::int32_t>(declaredSize, 0);
  ImagePieces result;
  if (declared == 0) {
    // No size was declared: the picture is all its chunks hold.
    for (const ImageChunk& chunk : image.chunks) result.pieces.push_back(chunk.data);
    return result;
  }
  std::int64_t total = image.chunks.empty() ? 0 : image.chunks.front().size;
  std::size_t appended = 0;
  // Appending stops before the first chunk that would pass the declared
  // size; the running total still counts that chunk.
  while (total <= declared && appended < image.chunks.size()) {
    ++appended;
    if (appended == image.chunks.size()) break;
    total += image.chunks[appended].size;
  }
  if (total != declared) {
    Print(console, kImageDataCorrupt,
          static_cast<long long>(total), static_cast<long long>(declared), image.id.text.c_str(),
          static_cast<std::uint32_t>(date));
  }
  const std::size_t count = static_cast<std::size_t>(std::min(total, declared));
  std::size_t taken = 0;
  for (std::size_t i = 0; i < appended && taken < count; ++i) {
    const std::string_view data = image.chunks[i].data;
    result.pieces.push_back(data.substr(0, std::min(data.size(), count - taken)));
    taken += result.pieces.back().size();
  }
  result.zeros = count - taken;
  return result;
}

// Encodes the picture from its chunks as they lie, without putting it
// together first.
void WriteImage(const InlineImage& image, std::int32_t declaredSize, std::int32_t date, ByteSink& console,
                ByteSink& out) {
  ImagePieces bytes = CollectImage(image, declaredSize, date, console);
  const std::string zeros(bytes.zeros, '\0');
  bytes.pieces.push_back(zeros);
  WriteBase64(bytes.pieces, out);
}

bool IsHtml(std::string_view text) {
  return FindNoCase(text, "<HTML>") != kNotFound || FindNoCase(text, "<BR>") != kNotFound;
}

// A text that begins with a doctype is never normalized.
bool BeginsWithDoctype(std::string_view text) { return StartsWithNoCase(text, 0, "<!doctype"); }

// A body on its way through its writings: the text as the writings so far
// left it, and what of the preparation they have done.
struct BodyWork {
  ReferencedText body;
  bool normalized = false;
  bool rewritten = false;
};

// What one writing of the body part does to the text, in its order: the
// normalization (once), then the picture references (until they are
// rewritten completely).
BodyForm PrepareOnce(BodyWork& work, const MailRecord& record, ByteSink& console,
                     std::string_view contentIdDomain) {
  std::string& text = work.body.text;
  if (!IsHtml(text)) {
    if (!work.normalized) text = NormalizedPlainText(text);
    work.normalized = true;
    return record.images.empty() ? BodyForm::kPlain : BodyForm::kPlainRelated;
  }
  if (!work.normalized && !BeginsWithDoctype(text)) {
    text = NormalizedHtmlText(text, console);
    work.normalized = true;
  }
  if (record.images.empty()) return BodyForm::kHtml;
  if (!work.rewritten) {
    work.rewritten = RewriteInlineReferences(work.body, record, console, contentIdDomain);
    if (!work.rewritten) {
      Print(console, kImageDataError,
            static_cast<std::uint32_t>(record.date), static_cast<std::uint32_t>(record.mailId));
    }
  }
  return BodyForm::kRelated;
}

// True when a further writing leaves the text as it is: it is normalized
// (or is never normalized) and its picture references are rewritten (or it
// has none to rewrite).
bool Settled(const BodyWork& work, const MailRecord& record) {
  const std::string_view text = work.body.text;
  if (!IsHtml(text)) return work.normalized;
  if (!work.normalized && !BeginsWithDoctype(text)) return false;
  return record.images.empty() || work.rewritten;
}

}  // namespace

bool WritesTextAsItStands(const MailRecord& record) { return record.body.Present() && !IsHtml(record.body.text); }

PreparedBody PrepareBody(const MailRecord& record, int earlierWritings, ByteSink& console,
                         std::string_view contentIdDomain) {
  BodyWork work;
  work.body.text = record.body.text;
  work.body.images.resize(record.images.size());
  NullSink nowhere;
  std::string before;
  for (int i = 0; i < earlierWritings && !Settled(work, record); ++i) {
    // A rewriting that failed runs again at every writing; once a writing
    // leaves the text as it was, every later one does too.
    if (i > 0) before = work.body.text;
    PrepareOnce(work, record, nowhere, contentIdDomain);
    if (i > 0 && work.body.text == before) break;
  }
  PreparedBody prepared;
  prepared.form = PrepareOnce(work, record, console, contentIdDomain);
  prepared.content = std::move(work.body);
  return prepared;
}

void WriteBodyPart(const MailRecord& record, ByteSink& out, std::string_view boundary, ByteSink& console,
                   std::string_view contentIdDomain, int earlierWritings) {
  const PreparedBody prepared = PrepareBody(record, earlierWritings, console, contentIdDomain);
  const BodyForm form = prepared.form;
  const std::string& text = prepared.content.text;
  const std::string b(boundary);
  const bool plain = form == BodyForm::kPlain || form == BodyForm::kPlainRelated;
  const bool related = form == BodyForm::kPlainRelated || form == BodyForm::kRelated;
  if (related) {
    // The type of the entity's first part, which readers are to show.
    Print(out,
          "Content-Type: multipart/related;\r\n\ttype=\"%s\";\r\n\tboundary=\"%s\"\r\n\r\n"
          "This is a multi-part message in MIME format.\r\n\r\n--%s\r\n",
          plain ? "text/plain" : "text/html", b.c_str(), b.c_str());
  }
  if (plain) {
    out.Write("Content-Type: text/plain; charset=");
    out.Write(PartCharsetOf(text));
    out.Write("\r\nContent-Transfer-Encoding: 8bit\r\n\r\n");
    // Every line of an 8-bit part ends in CR LF, whatever the store used.
    WriteCrLfLines(text, out);
  } else {
    out.Write("Content-Type: text/html; charset=");
    out.Write(PartCharsetOf(UpToZero(text)));
    out.Write("\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n");
    WriteQuotedPrintable(text, out);
  }
  if (!related) return;

  // The image created last comes first. A plain text refers to none of its
  // pictures, so they all go out as unnamed data.
  for (std::size_t i = record.images.size(); i-- > 0;) {
    const InlineImage& image = record.images[i];
    const ImageDescription& description = prepared.content.images[i];
    const std::string_view contentType = description.contentType
                                             ? std::string_view(*description.contentType)
                                             : std::string_view("application/octet-stream");
    out.Write("\r\n--");
    out.Write(boundary);
    out.Write("\r\nContent-Type: ");
    out.Write(contentType);
    out.Write("\r\nContent-Disposition: inline\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <");
    out.Write(image.id.text);
    out.Write("@");
    out.Write(contentIdDomain);
    out.Write(">\r\n\r\n");
    WriteImage(image, description.declaredSize, record.date, console, out);
  }
  Print(out, "\r\n--%s--\r\n", b.c_str());
}

}  // namespace filcabex
