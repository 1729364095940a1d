// The pieces of the two mailbox forms: mbox files (in the mboxrd reading)
// and Maildir message files.
//
// Both keep messages with LF line ends, so the message file bytes, whose
// lines end in CR LF, pass through a sink that writes every CR LF as LF; a
// CR that no LF follows stays. The sinks accept the bytes in pieces of any
// size, cut anywhere (inside a line, between CR and LF), and write to their
// target in runs, one Write per line at most. They do not own the target;
// it must outlive them. Their Close ends what they hold and closes the
// target, whose outcome it returns.
//
// An mbox file is a row of messages, each opened by a From_ line ("From
// SENDER DATE") and closed by an empty line. A line of a message that could
// be read as a From_ line, and every line that readers would turn into one
// by taking away a ">", is quoted: every line that is a run of ">" (none or
// more) followed by "From " gets one more ">" in front. A reader that takes
// one ">" off every such line gets back exactly the bytes that went in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/byte_io.h"
#include "decode/mail_record.h"

namespace filcabex {

// What both sinks below share: they stand in front of a target, to which
// everything but the bytes passes straight; closing first writes what they
// hold back.
class LineEndSink : public ByteSink {
 public:
  void Flush() override { target_.Flush(); }
  FileStatus Close() override {
    WriteHeld();
    return target_.Close();
  }

 protected:
  explicit LineEndSink(ByteSink& target) : target_(target) {}
  virtual void WriteHeld() = 0;

  ByteSink& target_;
};

// The sender of the From_ line: the address of the mail's first From entry
// that is not blank, as readers find it in the message's From line: inside
// the angle brackets that end the entry (whatever parentheses or quotes the
// display name holds, as the message quotes such a name), or else inside
// the first angle brackets outside quoted text and comments, or the entry
// itself when it is one word holding an "@"; otherwise "MAILER-DAEMON".
// Blanks and control bytes inside the address become "_", so that the line
// keeps its three words; blanks around it are dropped.
std::string MboxSender(const MailRecord& record);

// "From SENDER DATE\n": DATE the send time in UTC in the 24 characters of
// the C asctime form ("Tue Mar  4 13:24:03 2003"), computed from the seconds
// alone. A mail without a send time (0), or with one before 1970 (which the
// program treats as none: no Date line, a file name of 1970), gets
// "Thu Jan  1 00:00:00 1970".
std::string MboxFromLine(const MailRecord& record);

// The last header line of every message of an mbox file: the status of
// mail that has been read ("R") and is no longer new ("O"), so that mail
// programs show years of old mail as read, as a Maildir's "S" flag does.
inline constexpr std::string_view kMboxStatusLine = "Status: RO\n";

// Writes messages into an mbox file. For each message: StartMessage with
// its From_ line, the message file bytes through Write, EndMessage. The
// bytes go to the target with CR LF written as LF and From_ lines quoted;
// EndMessage writes the empty line that ends the message. A message that
// does not end in a line end (a plain text that ends without one does so)
// gets an LF before the empty line: a line of an mbox file cannot end
// without one, and the next From_ line must follow an empty line. Readers
// then get the message with that LF at its end.
class MboxMessageSink final : public LineEndSink {
 public:
  explicit MboxMessageSink(ByteSink& target) : LineEndSink(target) {}
  MboxMessageSink(const MboxMessageSink&) = delete;
  MboxMessageSink& operator=(const MboxMessageSink&) = delete;

  // Ends a message still open and writes `fromLine` (MboxFromLine) as it
  // stands. `lastHeaderLine` (a whole line with its LF, such as
  // kMboxStatusLine) becomes the last line of the message's header: it is
  // written before the first empty line of the message, or at its end when
  // no empty line comes. The view must stay valid until the message ends.
  // Writing without StartMessage starts a message all the same.
  void StartMessage(std::string_view fromLine, std::string_view lastHeaderLine = {});
  void Write(std::string_view bytes) override;
  using ByteSink::Write;
  // Writes what the message still holds back and the empty line after it;
  // nothing when no message is open.
  void EndMessage();
  // Bytes handed to the target so far: where the next message starts.
  std::uint64_t BytesWritten() const { return written_; }

 private:
  void WriteHeld() override { EndMessage(); }
  void Emit(std::string_view bytes) {
    target_.Write(bytes);
    written_ += bytes.size();
  }
  void EmitPrefix(std::size_t marks, std::size_t fromLetters);

  std::uint64_t written_ = 0;
  bool open_ = false;
  // At the start of a line, and what of a possible ">*From " has come in
  // earlier writes and is held back until it is known whether the line
  // must be quoted: `heldMarks_` ">" and the first `heldFromLetters_`
  // letters of "From ".
  bool atLineStart_ = true;
  std::size_t heldMarks_ = 0;
  std::size_t heldFromLetters_ = 0;
  bool pendingCr_ = false;  // the last byte in was a CR, not yet written
  std::string_view lastHeaderLine_;
  bool headerOpen_ = false;  // the header has not ended, and a line is to be added to it
};

// Writes bytes to the target with every CR LF as LF and nothing else
// changed: the form of a Maildir message file.
class LfLineEndsSink final : public LineEndSink {
 public:
  explicit LfLineEndsSink(ByteSink& target) : LineEndSink(target) {}
  LfLineEndsSink(const LfLineEndsSink&) = delete;
  LfLineEndsSink& operator=(const LfLineEndsSink&) = delete;

  void Write(std::string_view bytes) override;
  using ByteSink::Write;
  // Writes a CR held back at the end of the last Write (a CR that ends the
  // bytes stays a CR).
  void WriteHeldCr();

 private:
  void WriteHeld() override { WriteHeldCr(); }
  bool pendingCr_ = false;
};

// The name of a message file in a Maildir's cur/ directory:
// "SECONDS.NAME.filcabex:2,S", SECONDS the send time in seconds since 1970
// (a negative one counts as none: 0), NAME the message's .eml file name
// without ".eml", and the flag S (seen). On Windows, where a file name
// cannot hold ":", it is "!". It is MaildirStem followed by MaildirInfo:
// a message whose name is taken gets its series suffix ("_2") between them.
std::string MaildirFileName(std::int64_t sendSeconds, std::string_view emlName, bool windows);
// "SECONDS.NAME".
std::string MaildirStem(std::int64_t sendSeconds, std::string_view emlName);
// ".filcabex:2,S" (".filcabex!2,S" on Windows).
std::string_view MaildirInfo(bool windows);

}  // namespace filcabex
