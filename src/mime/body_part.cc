#include "mime/body_part.h"

#include <algorithm>
#include <cstring>

#include "common/console_messages.h"
#include "common/text.h"
#include "mime/message_id.h"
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

ImagePieces CollectImage(const InlineImage& image, std::int32_t date, ByteSink& console) {
  // A negative declared size claims nothing.
  const std::int64_t declared = std::max<std::int32_t>(image.declaredSize, 0);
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
void WriteImage(const InlineImage& image, std::int32_t date, ByteSink& console, ByteSink& out) {
  ImagePieces bytes = CollectImage(image, date, console);
  const std::string zeros(bytes.zeros, '\0');
  bytes.pieces.push_back(zeros);
  WriteBase64(bytes.pieces, out);
}

bool IsHtml(const TextField& body) {
  return FindNoCase(body.text, "<HTML>") != kNotFound || FindNoCase(body.text, "<BR>") != kNotFound;
}

// A text that begins with a doctype is never normalized.
bool BeginsWithDoctype(const TextField& body) { return StartsWithNoCase(body.text, 0, "<!doctype"); }

bool NormalizedForGood(const TextField& body) { return body.converted || BeginsWithDoctype(body); }

enum class BodyForm { kPlain, kPlainRelated, kHtml, kRelated };

// Everything a writing of the body part changes in the record, in the order
// the writing does it: the normalization, then the picture references.
BodyForm PrepareBodyPart(MailRecord& record, ByteSink& console, std::string_view contentIdDomain) {
  TextField& body = record.body;
  if (!IsHtml(body)) {
    NormalizePlainBody(body);
    return record.images.empty() ? BodyForm::kPlain : BodyForm::kPlainRelated;
  }
  if (!BeginsWithDoctype(body)) NormalizeHtmlBody(body, console);
  if (record.images.empty()) return BodyForm::kHtml;
  if (!RewriteInlineReferences(record, console, contentIdDomain)) {
    Print(console, kImageDataError,
          static_cast<std::uint32_t>(record.date), static_cast<std::uint32_t>(record.mailId));
  }
  return BodyForm::kRelated;
}

// True when a further writing of the body part leaves the record as it is:
// the text is normalized (or is never normalized) and its picture
// references are rewritten (or it has none to rewrite).
bool BodyPartSettled(const MailRecord& record) {
  const TextField& body = record.body;
  if (!body.Present()) return true;
  if (!IsHtml(body)) return body.converted;
  if (!NormalizedForGood(body)) return false;
  return record.images.empty() || record.referencesRewritten;
}

}  // namespace

void ReplayBodyPartWritings(MailRecord& record, int times, std::string_view contentIdDomain) {
  RememberStoredContent(record);
  NullSink nowhere;
  std::string before;
  for (int i = 0; i < times && !BodyPartSettled(record); ++i) {
    // A rewriting that failed runs again at every writing; once a writing
    // leaves the text as it was, every later one does too.
    if (i > 0) before = record.body.text;
    PrepareBodyPart(record, nowhere, contentIdDomain);
    if (i > 0 && record.body.text == before) break;
  }
}

void WriteBodyPart(MailRecord& record, ByteSink& out, std::string_view boundary, ByteSink& console,
                   std::string_view contentIdDomain) {
  RememberStoredContent(record);
  const BodyForm form = PrepareBodyPart(record, console, contentIdDomain);
  const TextField& body = record.body;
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
    const std::size_t length =
        static_cast<std::size_t>(std::clamp<std::int64_t>(body.length, 0, static_cast<std::int64_t>(body.text.size())));
    const std::string_view text = std::string_view(body.text).substr(0, length);
    out.Write("Content-Type: text/plain; charset=");
    out.Write(PartCharsetOf(text));
    out.Write("\r\nContent-Transfer-Encoding: 8bit\r\n\r\n");
    // Every line of an 8-bit part ends in CR LF, whatever the store used.
    WriteCrLfLines(text, out);
  } else {
    out.Write("Content-Type: text/html; charset=");
    out.Write(PartCharsetOf(UpToZero(body.text)));
    out.Write("\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n");
    WriteQuotedPrintable(body.text, out);
  }
  if (!related) return;

  // The image created last comes first. A plain text refers to none of its
  // pictures, so they all go out as unnamed data.
  for (auto image = record.images.rbegin(); image != record.images.rend(); ++image) {
    const std::string_view contentType =
        image->contentType.assigned ? std::string_view(image->contentType.text)
                                    : std::string_view("application/octet-stream");
    out.Write("\r\n--");
    out.Write(boundary);
    out.Write("\r\nContent-Type: ");
    out.Write(contentType);
    out.Write("\r\nContent-Disposition: inline\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <");
    out.Write(image->id.text);
    out.Write("@");
    out.Write(contentIdDomain);
    out.Write(">\r\n\r\n");
    WriteImage(*image, record.date, console, out);
  }
  Print(out, "\r\n--%s--\r\n", b.c_str());
}

}  // namespace filcabex
