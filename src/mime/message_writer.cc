#include "mime/message_writer.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "common/local_time.h"
#include "common/text.h"
#include "mime/body_part.h"
#include "mime/message_id.h"
#include "render/header_encoding.h"

namespace filcabex {
namespace {

// The stand-in for a forwarded mail the store does not hold: a header of
// one line, ended like every header by an empty line.
constexpr std::string_view kNotAvailable = "Subject: Forwarded message not available.\r\n\r\n";

struct HeaderLine {
  const char* name;
  TextField MailRecord::*field;
  bool addresses;  // an address list: names are encoded apart from their addresses
};

constexpr HeaderLine kHeaderLines[] = {
    {"From: ", &MailRecord::from, true},
    {"To: ", &MailRecord::to, true},
    {"Cc: ", &MailRecord::cc, true},
    {"Bcc: ", &MailRecord::bcc, true},
    {"Reply-To: ", &MailRecord::replyTo, true},
    {"Original-Recipient: ", &MailRecord::originalRecipient, true},
    {"Subject: ", &MailRecord::subject, false},
};

// "Date: " and the local time with its offset from UTC ("+0100").
void WriteDateLine(std::int32_t date, ByteSink& out) {
  const std::optional<std::tm> local = LocalTime(date);
  if (!local) return;
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S", &*local);
  const std::int64_t offset = UtcOffset(*local, date);
  const std::int64_t minutes = (offset < 0 ? -offset : offset) / 60;
  out.Write("Date: ");
  out.Write(std::string_view(text, n));
  Print(out, " %c%02d%02d\r\n", offset < 0 ? '-' : '+', static_cast<int>(minutes / 60 % 100),
        static_cast<int>(minutes % 60));
}

// Whether a line of `text` begins with `start`; `lineMark7F`: the byte 0x7F
// ends a line too (a plain text's line mark, written as CR LF).
bool HoldsLineStarting(std::string_view text, std::string_view start, bool lineMark7F) {
  for (std::size_t at = text.find(start); at != std::string_view::npos; at = text.find(start, at + 1)) {
    if (at == 0) return true;
    const char before = text[at - 1];
    if (before == '\r' || before == '\n' || (lineMark7F && before == '\x7F')) return true;
  }
  return false;
}

class MessageWriter {
 public:
  MessageWriter(const std::vector<ChainedMail>& chain, ByteSink& out, ByteSink& console,
                std::string_view contentIdDomain)
      : out_(out), console_(console), contentIdDomain_(contentIdDomain), chain_(chain) {}

  // Writes the first mail of the chain and, embedded, the mails after it.
  void WriteChain();

 private:
  // Writes the mail at `level` of the chain, the mails after it embedded.
  void Write(std::size_t level);
  void WriteAttachmentPart(const MailRecord& record, const std::string& boundary);
  // Whether a text that the mail at `level`, or a mail it embeds, writes as
  // it stands holds a line that begins like a delimiter of `boundary`.
  bool TextsHoldDelimiter(std::size_t level, const std::string& boundary) const;

  ByteSink& out_;
  ByteSink& console_;
  std::string_view contentIdDomain_;
  std::string value_;  // the encoded header value, reused for every line
  // The boundaries of the mails being written, outermost first: one per
  // level of nesting.
  std::vector<std::string> boundaries_;
  // The chain of forwarding: the mail of the file, the mail it forwards,
  // the mail that one forwards..., and the Message-ID hash of each.
  const std::vector<ChainedMail>& chain_;
  std::vector<MessageIdHash> hashes_;
};

void MessageWriter::WriteChain() {
  if (chain_.empty()) return;
  // A mail's Message-ID covers the mail it forwards, and it is written
  // before that mail is.
  std::vector<ChainedContent> contents;
  contents.reserve(chain_.size());
  for (const ChainedMail& mail : chain_) contents.push_back({ContentHash(*mail.record), mail.record->forwardedId});
  hashes_ = ChainHashes(contents);
  Write(0);
}

void MessageWriter::Write(std::size_t level) {
  const MailRecord& record = *chain_[level].record;
  for (const HeaderLine& line : kHeaderLines) {
    const TextField& field = record.*line.field;
    if (!field.Present()) continue;
    if (line.addresses) {
      EncodeAddressList(field.text, value_);
    } else {
      EncodeHeaderValue(field.text, value_);
    }
    out_.Write(line.name);
    out_.Write(value_);
    out_.Write("\r\n");
  }
  if (record.date != 0) WriteDateLine(record.date, out_);
  out_.Write("Message-ID: ");
  out_.Write(MessageIdText(hashes_[level], contentIdDomain_));
  out_.Write("\r\nMIME-Version: 1.0\r\n");

  std::string boundary = MessageBoundary(record, contentIdDomain_);
  // A forwarded mail sent in the same second as a mail enclosing it would
  // repeat that mail's boundary, and its delimiter lines would end the outer
  // entity early: such a boundary gets the nesting level after its stamp.
  if (std::find(boundaries_.begin(), boundaries_.end(), boundary) != boundaries_.end()) {
    boundary.insert(boundary.find('@'), Format("_%zu", boundaries_.size()));
  }
  // A text may hold a line that would end a part early for every reader:
  // the boundary then takes the first ".N" before its "@" that no line
  // begins with and no mail further out uses.
  if (TextsHoldDelimiter(level, boundary)) {
    const std::string plain = boundary;
    for (unsigned n = 1;; ++n) {
      boundary = plain;
      boundary.insert(boundary.find('@'), Format(".%u", n));
      if (std::find(boundaries_.begin(), boundaries_.end(), boundary) == boundaries_.end() &&
          !TextsHoldDelimiter(level, boundary)) {
        break;
      }
    }
  }
  const int parts = (record.body.Present() ? 1 : 0) + (record.forwardedId != 0 ? 1 : 0) +
                    (record.attachmentName.Present() ? 1 : 0);
  // An attachment note alone is framed like several parts, so that readers
  // see it as the named part it is.
  const bool mixed = parts >= 2 || (parts == 1 && record.attachmentName.Present());
  if (mixed) Print(out_, "Content-Type: multipart/mixed;\r\n\tboundary=\"%s_mixed\"\r\n", boundary.c_str());
  // A mail of header fields alone still ends its header with an empty line:
  // some readers take a message without it for one cut short.
  if (parts == 0) out_.Write("\r\n");

  boundaries_.push_back(boundary);
  if (record.body.Present()) {
    if (mixed) Print(out_, "\r\n--%s_mixed\r\n", boundary.c_str());
    WriteBodyPart(record, out_, boundary, console_, contentIdDomain_, chain_[level].earlierWritings);
  }
  if (record.forwardedId != 0) {
    // A forwarded mail alone is the message/rfc822 body of the message, so
    // that its header lines never mix with the forwarding mail's.
    if (mixed) Print(out_, "\r\n--%s_mixed\r\n", boundary.c_str());
    out_.Write("Content-Type: message/rfc822\r\nContent-Disposition: inline\r\n\r\n");
    if (level + 1 < chain_.size()) {
      Write(level + 1);
    } else {
      out_.Write(kNotAvailable);
    }
  }
  if (record.attachmentName.Present()) WriteAttachmentPart(record, boundary);
  boundaries_.pop_back();
  if (mixed) Print(out_, "\r\n--%s_mixed--\r\n", boundary.c_str());
}

bool MessageWriter::TextsHoldDelimiter(std::size_t level, const std::string& boundary) const {
  const std::string delimiter = "--" + boundary;
  for (std::size_t at = level; at < chain_.size(); ++at) {
    const MailRecord& record = *chain_[at].record;
    if (WritesTextAsItStands(record) && HoldsLineStarting(record.body.text, delimiter, true)) return true;
    if (record.attachmentPath.Present() && HoldsLineStarting(record.attachmentPath.text, delimiter, false)) {
      return true;
    }
  }
  return false;
}

// The note that the mail's attachment was saved: a text part named after
// the attachment (".txt" added when the path is known) that says where.
void MessageWriter::WriteAttachmentPart(const MailRecord& record, const std::string& boundary) {
  // ".txt" needs no escaping, so the name decides the form.
  std::string name = record.attachmentName.text;
  if (record.attachmentPath.Present()) name += ".txt";
  // The part's text is the path; the charset is chosen for it.
  const std::string_view path =
      record.attachmentPath.Present() ? std::string_view(record.attachmentPath.text) : std::string_view();
  value_.clear();
  value_.append("\r\n--").append(boundary).append("_mixed\r\nContent-Type: text/plain; charset=");
  value_.append(PartCharsetOf(path));
  // A name in the extended form is given once more as encoded words, the
  // form some mail programs read instead.
  if (NeedsExtendedParameter(name)) {
    value_.append(";\r\n\t");
    AppendNameParameter(name, value_);
  }
  value_.append("\r\nContent-Transfer-Encoding: 8bit\r\nContent-Disposition: attachment;\r\n");
  out_.Write(value_);
  value_.clear();
  value_.push_back('\t');
  AppendParameter("filename", name, value_);
  value_.append("\r\n");
  out_.Write(value_);
  if (record.attachmentPath.Present()) {
    out_.Write("\r\nwas saved to \"");
    WriteCrLfLines(record.attachmentPath.text, out_);
    out_.Write("\"\r\n");
  }
}

}  // namespace

std::string MessageBoundary(const MailRecord& record, std::string_view contentIdDomain) {
  const std::int32_t stamp = record.date != 0 ? record.date : record.mailId;
  return Format("----=_NextPart_%08x@", static_cast<std::uint32_t>(stamp)) + std::string(contentIdDomain);
}

void WriteMessage(const std::vector<ChainedMail>& chain, ByteSink& out, ByteSink& console,
                  std::string_view contentIdDomain) {
  MessageWriter writer(chain, out, console, contentIdDomain);
  writer.WriteChain();
}

void WriteMessage(const MailRecord& record, ByteSink& out, ByteSink& console, std::string_view contentIdDomain) {
  WriteMessage(std::vector<ChainedMail>{{&record, 0}}, out, console, contentIdDomain);
}

}  // namespace filcabex
