/*
 * Cuts the text of an mbox file back into messages, line by line. ReadMboxrd splits the box at its
 * From_ lines and hands the bytes between two of them to UnquoteMboxrdMessage. It knows LF line
 * ends only, so a box with CR LF goes through LfLineEnds first: CR LF CR LF does not end in two
 * LFs, and the messages after the first would not be found.
 */
#include "support/mbox_reading.h"

namespace filcabex {

std::string LfLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR with no LF right after it stays: CR CR LF becomes CR LF.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

std::string UnquoteMboxrdMessage(std::string_view lines) {
  std::string message;
  std::size_t start = 0;
  while (start < lines.size()) {
    std::size_t end = lines.find('\n', start);
    end = end == std::string_view::npos ? lines.size() : end + 1;
    std::string_view line = lines.substr(start, end - start);
    const std::size_t marks = line.find_first_not_of('>');
    // ">>From x" becomes ">From x"; a line with no mark, or with marks before other text, stays as
    // it is.
    if (marks != 0 && marks != std::string_view::npos && line.substr(marks).starts_with("From ")) {
      line.remove_prefix(1);
    }
    message += line;
    start = end;
  }
  if (!message.empty()) message.pop_back();
  return message;
}

std::vector<std::string> ReadMboxrd(std::string_view box, std::vector<std::string>* fromLines) {
  std::vector<std::string> messages;
  std::size_t bodyStart = std::string_view::npos;  // of the message being read
  std::size_t at = 0;
  while (at < box.size()) {
    std::size_t end = box.find('\n', at);
    end = end == std::string_view::npos ? box.size() : end + 1;
    const bool opens = box.substr(at).starts_with("From ") && (at == 0 || box.substr(0, at).ends_with("\n\n"));
    if (opens) {
      // Text before the first From_ line belongs to no message and is dropped.
      if (bodyStart != std::string_view::npos) {
        messages.push_back(UnquoteMboxrdMessage(box.substr(bodyStart, at - bodyStart)));
      }
      if (fromLines != nullptr) fromLines->emplace_back(box.substr(at, end - at - (box[end - 1] == '\n' ? 1 : 0)));
      bodyStart = end;
    }
    at = end;
  }
  if (bodyStart != std::string_view::npos) messages.push_back(UnquoteMboxrdMessage(box.substr(bodyStart)));
  return messages;
}

}  // namespace filcabex
