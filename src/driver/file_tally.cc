/*
 * Turns the outcome of each message into counters, along two paths. A message with its own file is
 * counted at once, while one in an mbox file is parked in mailboxes_ under the box's name until
 * MailboxClosed settles the group together.
 */
#include "driver/file_tally.h"

namespace filcabex {

void FileTally::AlreadyThere(bool underAnotherName) {
  ++counts_.alreadyThere;
  if (underAnotherName) ++counts_.underOtherNames;
}

void FileTally::NotWritten() { ++counts_.notWritten; }

void FileTally::Placed(OutputFile::Placement placed) {
  if (placed == OutputFile::Placement::kOtherName) ++counts_.otherName;
  if (placed == OutputFile::Placement::kTakenBack) ++counts_.takenBack;
}

void FileTally::Written(OutputFile::Placement placed, bool recovered) {
  Placed(placed);
  ++counts_.written;
  if (recovered) ++counts_.recovered;
}

void FileTally::WrittenIntoMailbox(const std::string& box, OutputFile::Placement placed, bool recovered) {
  Placed(placed);
  Mailbox& waiting = mailboxes_[box];
  ++waiting.messages;
  if (recovered) ++waiting.recovered;
}

void FileTally::MailboxClosed(const std::string& box, bool complete, OutputFile::Placement placed) {
  const auto found = mailboxes_.find(box);
  // Copied, since the erase below destroys the entry; a box without an entry counts as zero
  // messages.
  const Mailbox waiting = found == mailboxes_.end() ? Mailbox{} : found->second;
  if (found != mailboxes_.end()) mailboxes_.erase(found);
  if (!complete) {
    counts_.notWritten += waiting.messages;
    return;
  }
  switch (placed) {
    case OutputFile::Placement::kSame:
      // With 5 messages waiting, 2 of them recovered, alreadyThere rises by 5 while written and
      // recovered stay as they were.
      counts_.alreadyThere += waiting.messages;
      return;
    case OutputFile::Placement::kOtherName:
      // Every message of it stands under the other name.
      counts_.otherName += waiting.messages;
      break;
    case OutputFile::Placement::kTakenBack:
      // Once for the file, however many messages it holds.
      ++counts_.takenBack;
      break;
    case OutputFile::Placement::kNew:
    case OutputFile::Placement::kNone:
      break;
  }
  counts_.written += waiting.messages;
  counts_.recovered += waiting.recovered;
}

}  // namespace filcabex
