#include "decode/address_list.h"

#include <string>

#include "common/console_messages.h"
#include "common/text.h"

namespace filcabex {
namespace {

// Line ends and tabs end an entry even inside a comment.
bool IsHardSeparator(char c) { return c == '\r' || c == '\n' || c == '\t'; }

// What may follow an entry's end before the next entry starts.
bool IsSkippedAfterEntry(char c) { return c == ' ' || c == ',' || IsHardSeparator(c); }

// A field holds a text once a list was stored in it, even an empty one; a
// field that never got one matches nothing, not even an empty text.
bool HoldsTextEqualTo(const TextField& field, std::string_view text) {
  return field.assigned && EqualsNoCase(field.text, UpToZero(text));
}

}  // namespace

void NormalizeAddressList(TextField& field, std::string_view text) {
  field.Reset();
  const std::string_view input = UpToZero(text);
  if (input.empty()) return;

  std::string result;
  result.reserve(input.size());
  // Comments do not nest: the first ")" closes, however many "(" opened. A
  // double quote outside a comment opens a quoted text, which the next
  // quote that no backslash escapes closes; in it "," and parentheses are
  // ordinary characters, and a backslash is copied with the byte after it.
  bool inComment = false;
  bool inQuote = false;
  std::size_t at = 0;
  while (at < input.size()) {
    const char c = input[at];
    if (IsHardSeparator(c) || (c == ',' && !inComment && !inQuote)) {
      result.push_back('\n');
      ++at;
      while (at < input.size() && IsSkippedAfterEntry(input[at])) ++at;
      inComment = false;
      inQuote = false;
      continue;
    }
    if (inQuote) {
      if (c == '"') {
        inQuote = false;
      } else if (c == '\\' && at + 1 < input.size() && !IsHardSeparator(input[at + 1])) {
        result.push_back(c);
        ++at;
      }
    } else if (c == '"' && !inComment) {
      inQuote = true;
    } else if (c == '(') {
      inComment = true;
    } else if (c == ')') {
      inComment = false;
    }
    result.push_back(input[at]);
    ++at;
  }
  // Separators at the end leave no empty last line. Every "\n" in the
  // result is an entry end, since line feeds in the input are never copied.
  while (!result.empty() && result.back() == '\n') result.pop_back();
  field.Assign(result, /*presentWhenEmpty=*/true);
}

void StoreReceivedSender(MailRecord& record, std::string_view text) {
  record.folder.Assign("In");
  NormalizeAddressList(record.from, text);
}

void StoreSentSender(MailRecord& record, std::string_view text, ByteSink& console) {
  if (record.from.Present()) {
    const std::string raw(UpToZero(text));
    Print(console, kSenderConflict, record.from.text.c_str(), raw.c_str());
    return;
  }
  record.folder.Assign("Out");
  NormalizeAddressList(record.from, text);
}

void StoreReplyTo(MailRecord& record, std::string_view text) {
  if (HoldsTextEqualTo(record.from, text)) return;
  NormalizeAddressList(record.replyTo, text);
}

void StoreOriginalRecipient(MailRecord& record, std::string_view text) {
  if (HoldsTextEqualTo(record.to, text)) return;
  NormalizeAddressList(record.originalRecipient, text);
}

}  // namespace filcabex
