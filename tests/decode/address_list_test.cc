/*
 * Checks how the address fields of a mail record are normalized and which of two competing values
 * stays. Raw text ends at its first zero byte and becomes one entry per line. The Store functions
 * then decide by what the record already holds, so the order of the calls within a test matters.
 * Storing a sender also sets the folder to In or Out, and a conflict is reported to the console
 * sink.
 */
#include "decode/address_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/byte_io.h"
#include "decode/mail_record.h"

namespace filcabex {
namespace {

// The text alone can't tell an absent field from an empty list: input of nothing but separators
// gives "" and present, while empty input, or input that starts with a zero, gives "" and absent.
struct NormalizeCase {
  std::string input;
  std::string expected;
  bool present;
};

TEST(AddressListNormalize, OneEntryPerLine) {
  // A separator is written only once another entry follows, so trailing commas vanish, while a
  // leading comma leaves an empty first entry. Blanks after a comma are dropped; those before it
  // or at the very start stay. In "(a, (b, c) d, e" the first closing parenthesis ends the
  // comment, so the comma after d splits.
  const std::vector<NormalizeCase> cases = {
      {"Anna <a@x>, Bert <b@x>", "Anna <a@x>\nBert <b@x>", true},
      {"j@x (Doe, John), k@x", "j@x (Doe, John)\nk@x", true},
      // A line end inside a comment still splits; the next entry starts
      // outside the comment.
      {"j@x (Doe\r\nJohn), k@x", "j@x (Doe\nJohn)\nk@x", true},
      {"a, (b\nc, d", "a\n(b\nc\nd", true},
      {"a@x\r\n\r\nb@x", "a@x\nb@x", true},
      {"a@x\tb@x", "a@x\nb@x", true},
      {"a@x, b@x,  ", "a@x\nb@x", true},
      {",a@x", "\na@x", true},
      {"  a@x", "  a@x", true},
      {"a@x ,b@x", "a@x \nb@x", true},
      {", ,\t\r\n", "", true},
      // Comments do not nest; a stray ")" is plain text.
      {"(a, (b, c) d, e", "(a, (b, c) d\ne", true},
      {"x) y, z", "x) y\nz", true},
      {"(never closed, at all", "(never closed, at all", true},
      {"M\xFCller <m@x>", "M\xFCller <m@x>", true},
      // A comma in a quoted display name is part of it; parentheses in
      // quotes and quotes in parentheses are ordinary characters.
      {"\"M\xFCller, J\xF6rg\" <j@x.de>, Anna <a@x.de>", "\"M\xFCller, J\xF6rg\" <j@x.de>\nAnna <a@x.de>", true},
      {"\"a (b, c\" <d@x>, e", "\"a (b, c\" <d@x>\ne", true},
      {"(a \"b, c) d, e", "(a \"b, c) d\ne", true},
      {"\"a\\\", b\" <c@x>, d", "\"a\\\", b\" <c@x>\nd", true},
      {"\"a\\\\\", b", "\"a\\\\\"\nb", true},
      {"\"never closed, at all", "\"never closed, at all", true},
      {"\"a\nb, c\", d", "\"a\nb\nc\", d", true},
      // A line end ends the quoted text; the next entry starts outside it.
      {"\"a\\\nb\", c", "\"a\\\nb\", c", true},
      {"\"a\" , \"b\"", "\"a\" \n\"b\"", true},
      {std::string("a@x\0, b@x", 9), "a@x", true},
      {"", "", false},
      {std::string("\0a@x", 4), "", false},
  };
  for (const NormalizeCase& c : cases) {
    SCOPED_TRACE(c.input);
    TextField field;
    // Old content makes sure that an absent result clears the field rather than leaving it as it
    // was.
    field.Assign("old text", true);
    NormalizeAddressList(field, c.input);
    EXPECT_EQ(field.text, c.expected);
    EXPECT_EQ(field.Present(), c.present);
    EXPECT_EQ(field.assigned, c.present);
  }
}

TEST(AddressListNormalize, HandlesLongListsInOnePass) {
  std::string input;
  std::string expected;
  for (int i = 0; i < 100000; ++i) {
    input += "user@example.org, \r\n";
    expected += i == 0 ? "user@example.org" : "\nuser@example.org";
  }
  TextField field;
  NormalizeAddressList(field, input);
  EXPECT_EQ(field.text, expected);
}

TEST(AddressListSender, ReceivedSenderAlwaysWinsAndSetsIn) {
  MailRecord record;
  StringSink console;
  StoreSentSender(record, "me@x", console);
  EXPECT_EQ(record.folder.text, "Out");
  EXPECT_TRUE(record.folder.Present());
  EXPECT_EQ(record.from.text, "me@x");

  // Sender and folder are both replaced without a conflict message, though a sent sender is
  // already stored.
  StoreReceivedSender(record, "a@x, b@x");
  EXPECT_EQ(record.folder.text, "In");
  EXPECT_EQ(record.from.text, "a@x\nb@x");
  EXPECT_TRUE(record.from.Present());
  EXPECT_EQ(console.Text(), "");
}

TEST(AddressListSender, SentSenderConflictsWithAnyPresentSender) {
  MailRecord record;
  StringSink console;
  StoreReceivedSender(record, "a@x, b@x");
  StoreSentSender(record, "c@x, d@x", console);
  // The stored list is shown normalized, with a line end between its entries, the refused text raw
  // with its comma.
  EXPECT_EQ(console.Text(), "\nSender conflict: a@x\nb@x <-> c@x, d@x\n");
  EXPECT_EQ(record.folder.text, "In");
  EXPECT_EQ(record.from.text, "a@x\nb@x");

  // An empty list is present too.
  MailRecord empty;
  StringSink second;
  StoreReceivedSender(empty, ", ");
  StoreSentSender(empty, std::string("c@x\0junk", 8), second);
  EXPECT_EQ(second.Text(), "\nSender conflict:  <-> c@x\n");
  EXPECT_TRUE(empty.from.Present());
  EXPECT_EQ(empty.from.text, "");
}

TEST(AddressListSender, SentSenderWithoutTextStillMarksTheFolder) {
  MailRecord record;
  StringSink console;
  // No text stands before the zero, so the folder is all that changes.
  StoreSentSender(record, std::string("\0x", 2), console);
  EXPECT_EQ(record.folder.text, "Out");
  EXPECT_FALSE(record.from.Present());
  EXPECT_EQ(console.Text(), "");
}

TEST(AddressListReplyTo, IgnoredOnlyWhenEqualToTheStoredSender) {
  MailRecord record;
  StoreReplyTo(record, "Anna <a@x>, Bert");  // no sender yet: stored
  EXPECT_EQ(record.replyTo.text, "Anna <a@x>\nBert");

  StoreReceivedSender(record, "Anna <a@x>");
  // Up to the zero this equals the sender but for case, so the reply address stored earlier stays.
  StoreReplyTo(record, std::string("ANNA <A@X>\0tail", 15));
  EXPECT_EQ(record.replyTo.text, "Anna <a@x>\nBert");

  // The stored list is compared with the raw text, commas and all.
  StoreReceivedSender(record, "a@x, b@x");
  StoreReplyTo(record, "a@x, b@x");
  EXPECT_EQ(record.replyTo.text, "a@x\nb@x");
  EXPECT_TRUE(record.replyTo.Present());
}

TEST(AddressListReplyTo, AnEmptySenderMatchesOnlyAnEmptyText) {
  MailRecord record;
  StoreReplyTo(record, "r@x");
  StoreReplyTo(record, std::string("\0", 1));  // no sender ever given: replaces
  EXPECT_FALSE(record.replyTo.Present());

  StoreReplyTo(record, "r@x");
  // A lone comma gives a sender that is present but empty. The empty text equals it, so r@x stays;
  // with the sender absent, the same call above cleared the field.
  StoreReceivedSender(record, ",");  // present, empty
  StoreReplyTo(record, std::string("\0", 1));
  EXPECT_EQ(record.replyTo.text, "r@x");
}

TEST(AddressListOriginalRecipient, IgnoredWhenEqualToTheToList) {
  MailRecord record;
  StoreOriginalRecipient(record, "first@x");
  NormalizeAddressList(record.to, "Bob <b@x>");
  // This differs from the To list only in case, so first@x stays. The next call differs in more
  // and replaces the value rather than adding to it.
  StoreOriginalRecipient(record, "bob <B@x>");
  EXPECT_EQ(record.originalRecipient.text, "first@x");
  StoreOriginalRecipient(record, "carl@x, dora@x");
  EXPECT_EQ(record.originalRecipient.text, "carl@x\ndora@x");
  EXPECT_TRUE(record.originalRecipient.Present());
}

}  // namespace
}  // namespace filcabex
