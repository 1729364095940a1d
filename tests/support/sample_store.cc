/*
 * Describes two stores record by record and returns each as the bytes of a finished file. Records
 * keep the order in which they are pushed, and nothing is laid out until Build() at the end. Mails
 * are tied together by number alone: a ForwardedId names the MailId of another record. One store
 * shows a broad mix of contents, the other repeats send times and forwards to test how mails
 * affect each other.
 */
#include "support/sample_store.h"

#include "support/pfc_builder.h"

namespace filcabex {
namespace {

// A one-pixel GIF picture.
const std::string kDot(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
    "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;",
    43);

}  // namespace

// Some literals are cut right after an escape, as in "Gr\xFC\xDF" "e": a hexadecimal escape takes
// in every hexadecimal digit that follows, so the 'e' would become part of it. The 43 in DATASIZE
// and SIZE is the length given to kDot, which has to be explicit because the picture contains zero
// bytes.
std::string SampleStore() {
  using namespace pfc;
  Store store;
  store.mailboxName = "Anna Example";

  // A plain text mail received, with 8-bit headers, text of Windows (the
  // euro sign, a dash and typographic quotes) and the store's own line mark
  // (0x7F).
  store.records.push_back(Mail({
      Int32(19, 0),
      SendTime(1046784243),
      From("J\xF6rg M\xFCller <joerg@example.org>"),
      To("anna@example.org, Bob Brown <bob@example.org>"),
      Text(5, 8, "Clara (Office, 2nd floor) <clara@example.org>"),
      Subject("Gr\xFC\xDF" "e aus K\xF6ln \x96 \x84" "Kaffee f\xFCr 2 \x80\x93 und ein Gru\xDF an alle"),
      BodyKind(0),
      Body("Hallo Anna,\x7F\x7FViele Gr\xFC\xDF" "e aus K\xF6ln!\x7F" "Der Kaffee kostet 2 \x80.\x7FJ\xF6rg\x7F"),
  }));

  // An HTML mail with a picture carried inside its text.
  store.records.push_back(Mail({
      Int32(19, 0),
      SendTime(1046870643),
      From("Bob Brown <bob@example.org>"),
      To("anna@example.org"),
      Subject("A picture for you"),
      BodyKind(0),
      Body("<HTML><BODY BGCOLOR=\"#ffffff\">Look at this dot:\r\n<IMG SRC=\"dot.gif\" ID=\"dot1\" "
           "DATASIZE=\"43\" WIDTH=1 HEIGHT=1>\r\nBob</BODY></HTML>"),
      Body("<BINARY><DATA ID=\"dot1\" SIZE=\"43\">" + kDot + "</DATA></BINARY>"),
  }));

  // A mail sent from this mailbox, noting an attachment that was saved.
  store.records.push_back(Mail({
      Int32(19, 0),
      SendTime(1047000000),
      SentFrom("anna@example.org"),
      To("bob@example.org"),
      Subject("The report"),
      Text(9, 15, "C:\\Documents\\Bericht M\xE4rz 2003.doc"),
      Text(9, 16, "C:\\Download\\Bericht M\xE4rz 2003.doc"),
      BodyKind(0),
      Body("Here is the report.\r\nAnna\r\n"),
  }));

  // A mail that another one forwards, and the mail forwarding it.
  store.records.push_back(Mail({
      Int32(19, 0),
      SendTime(1047100000),
      MailId(100),
      From("Clara <clara@example.org>"),
      To("bob@example.org"),
      Subject("Meeting on Friday"),
      BodyKind(0),
      Body("<HTML>Dear Bob,<BR>see you on <B>Friday</B> at 10.<BR>Clara</HTML>"),
  }));
  // The number 100 is the MailId of the record just before; changing one without the other breaks
  // the link between the two mails.
  store.records.push_back(Mail({
      Int32(19, 0),
      SendTime(1047200000),
      ForwardedId(100),
      SentFrom("bob@example.org"),
      To("anna@example.org"),
      Subject("Fwd: Meeting on Friday"),
      BodyKind(0),
      Body("Anna, this is for you too.\r\n"),
  }));

  // A record that holds no mail, and a send time given as a day count.
  Record other;
  // With no chunks, this text becomes the record's data. The zeros are made by count, since a
  // plain literal converted to a string would end at the first of them.
  other.data = "INDX" + std::string(12, '\0');
  store.records.push_back(other);
  store.records.push_back(Mail({
      SendTime(37685),
      From("news@example.org"),
      To("anna@example.org"),
      Subject("  Newsletter"),
      BodyKind(0),
      Body("Plain news of the day."),
  }));
  return store.Build();
}

std::string ForwardingStore() {
  using namespace pfc;
  constexpr std::int32_t kTime = 1105897259;  // 2005-01-16 17:40:59 UTC
  Store store;
  store.mailboxName = "Box";
  const std::string picture =
      "<BINARY><DATA ID=\"p\" SIZE=\"4\">\x01\x02\x03\x04</DATA></BINARY>";
  const std::string html = "<HTML>See<BR><IMG SRC=\"p.gif\" ID=\"p\" DATASIZE=\"9\">\r\nline\x7Fmore</HTML>";
  // Puts the items shared by these mails in front of the given ones, so a line below shows only
  // what sets its mail apart.
  auto mail = [&](std::int32_t time, std::vector<Item> items) {
    items.insert(items.begin(), {Int32(19, 0), SendTime(time), From("a@example.org")});
    store.records.push_back(Mail(std::move(items)));
  };
  // This mail is the original for three others: the two at kTime + 1 and the first at kTime + 3.
  mail(kTime, {MailId(1), Subject("original"), BodyKind(0), Body(html), Body(picture)});
  mail(kTime, {Subject("same second"), Body("plain\x7F")});
  mail(kTime + 1, {MailId(2), ForwardedId(1), Subject("first forward"), Body("fwd\x7F")});
  mail(kTime + 1, {ForwardedId(1), Subject("second forward, same second")});
  // Lengthens the chain: this forwards mail 2, which itself forwards mail 1.
  mail(kTime + 2, {ForwardedId(2), Subject("forward of a forward")});
  // Goes back to kTime after later mails, so the mails of one second do not all stand side by side
  // in the store.
  mail(kTime, {Subject("third of the first second"), BodyKind(0), Body(html), Body(picture)});
  mail(kTime + 3, {ForwardedId(1), Subject("third forward")});
  // No record here has the number 77, so this forward has no original to be found.
  mail(kTime + 3, {ForwardedId(77), Subject("lost")});
  mail(kTime + 4, {MailId(3), Subject("size left out"), BodyKind(0),
                   Body("<HTML>a\r\nb<IMG SRC=\"p.gif\" ID=\"p\"></HTML>"), Body(picture)});
  // Mail 3 is forwarded twice in the same second, once by a mail without a number and once by mail
  // 4, which the last mail forwards in turn.
  mail(kTime + 5, {ForwardedId(3), Subject("forwards it")});
  mail(kTime + 5, {MailId(4), ForwardedId(3), Subject("forwards it too")});
  mail(kTime + 6, {ForwardedId(4), Subject("forwards the forward")});
  return store.Build();
}

}  // namespace filcabex
