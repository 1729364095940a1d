#include "mime/message_writer.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "common/local_time.h"
#include "mime/body_part.h"
#include "mime/header_encoding.h"

namespace filcabex {
namespace {

constexpr std::string_view kNotAvailable = "Subject: Forwarded message not available.";

struct HeaderLine {
  const char* name;
  TextField MailRecord::*field;
};

constexpr HeaderLine kHeaderLines[] = {
    {"From: ", &MailRecord::from},
    {"To: ", &MailRecord::to},
    {"Cc: ", &MailRecord::cc},
    {"Bcc: ", &MailRecord::bcc},
    {"Reply-To: ", &MailRecord::replyTo},
    {"Original-Recipient: ", &MailRecord::originalRecipient},
    {"Subject: ", &MailRecord::subject},
};

class MessageWriter {
 public:
  MessageWriter(ByteSink& out, ByteSink& console, std::string_view contentIdDomain,
                ForwardedMails* forwarded)
      : out_(out), console_(console), contentIdDomain_(contentIdDomain), forwarded_(forwarded) {}

  void Write(MailRecord& record);

 private:
  void WriteForwarded(const MailRecord& record);

  ByteSink& out_;
  ByteSink& console_;
  std::string_view contentIdDomain_;
  ForwardedMails* forwarded_;
  std::string value_;  // the encoded header value, reused for every line
  // The mails being written, outermost first: a mail on this chain is not
  // embedded again, so circles of forwards end.
  std::vector<const MailRecord*> chain_;
  std::vector<std::string> boundaries_;  // of the mails on the chain
};

void MessageWriter::Write(MailRecord& record) {
  for (const HeaderLine& line : kHeaderLines) {
    const TextField& field = record.*line.field;
    if (!field.Present()) continue;
    EncodeHeaderValue(field.text, value_);
    out_.Write(line.name);
    out_.Write(value_);
    out_.Write("\r\n");
  }
  if (record.date != 0) {
    if (const std::optional<std::tm> local = LocalTime(record.date)) {
      char date[64];
      const std::size_t n = std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S", &*local);
      out_.Write("Date: ");
      out_.Write(std::string_view(date, n));
      out_.Write("\r\n");
    }
  }
  out_.Write("MIME-Version: 1.0\r\n");

  std::string boundary = MessageBoundary(record, contentIdDomain_);
  // A forwarded mail sent in the same second as a mail enclosing it would
  // repeat that mail's boundary, and its delimiter lines would end the outer
  // entity early: such a boundary gets the nesting level after its stamp.
  if (std::find(boundaries_.begin(), boundaries_.end(), boundary) != boundaries_.end()) {
    boundary.insert(boundary.find('@'), Format("_%zu", boundaries_.size()));
  }
  const int parts = (record.body.Present() ? 1 : 0) + (record.forwardedId != 0 ? 1 : 0) +
                    (record.attachmentName.Present() ? 1 : 0);
  const bool mixed = parts >= 2;
  if (mixed) Print(out_, "Content-Type: multipart/mixed;\r\n\tboundary=\"%s_mixed\"\r\n", boundary.c_str());

  chain_.push_back(&record);
  boundaries_.push_back(boundary);
  if (record.body.Present()) {
    if (mixed) Print(out_, "\r\n--%s_mixed\r\n", boundary.c_str());
    WriteBodyPart(record, out_, boundary, console_, contentIdDomain_);
  }
  if (record.forwardedId != 0) {
    if (mixed) {
      Print(out_,
            "\r\n--%s_mixed\r\nContent-Type: message/rfc822\r\nContent-Disposition: inline\r\n\r\n",
            boundary.c_str());
    }
    WriteForwarded(record);
  }
  if (record.attachmentName.Present()) {
    Print(out_, "\r\n--%s_mixed\r\nContent-Type: text/plain;\r\nContent-Transfer-Encoding: 8bit\r\n",
          boundary.c_str());
    if (mixed) out_.Write("Content-Disposition: attachment;\r\n");
    EncodeHeaderValue(record.attachmentName.text, value_);
    out_.Write("\tfilename=\"");
    out_.Write(value_);
    if (record.attachmentPath.Present()) {
      out_.Write(".txt\"\r\n\r\nwas saved to \"");
      out_.Write(record.attachmentPath.text);
      out_.Write("\"\r\n");
    } else {
      out_.Write("\"\r\n");
    }
  }
  chain_.pop_back();
  boundaries_.pop_back();
  if (mixed) Print(out_, "\r\n--%s_mixed--\r\n", boundary.c_str());
}

void MessageWriter::WriteForwarded(const MailRecord& record) {
  if (static_cast<int>(chain_.size()) >= kMaxForwardDepth) {
    out_.Write(kNotAvailable);
    return;
  }
  if (forwarded_ != nullptr) {
    MailRecord* mail = forwarded_->Open();
    if (mail == nullptr) {
      out_.Write(kNotAvailable);
      return;
    }
    Write(*mail);
    forwarded_->Close();
    return;
  }
  MailRecord* forwarded = record.forwardedMail;
  const bool onChain =
      forwarded != nullptr && std::find(chain_.begin(), chain_.end(), forwarded) != chain_.end();
  if (forwarded == nullptr || onChain) {
    out_.Write(kNotAvailable);
    return;
  }
  Write(*forwarded);
}

}  // namespace

std::string MessageBoundary(const MailRecord& record, std::string_view contentIdDomain) {
  const std::int32_t stamp = record.date != 0 ? record.date : record.mailId;
  return Format("----=_NextPart_%08x@", static_cast<std::uint32_t>(stamp)) + std::string(contentIdDomain);
}

void WriteMessage(MailRecord& record, ByteSink& out, ByteSink& console, std::string_view contentIdDomain,
                  ForwardedMails* forwarded) {
  MessageWriter writer(out, console, contentIdDomain, forwarded);
  writer.Write(record);
}

}  // namespace filcabex
