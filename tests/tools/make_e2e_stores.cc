// Writes the stores of the end-to-end test into a directory, together with
// e2e_manifest.json, which says what every message file the converter makes
// of them must mean once a mail parser reads it back: subject, the display
// name and address of every address entry, send time, body kind and text,
// image bytes, the forwarded mail and the attachment note.
// tests/e2e/check_eml.py runs the converter on the stores and holds the
// messages against the manifest.
//
//   make_e2e_stores DIRECTORY
//
// Texts in the manifest are ISO-8859-1 bytes, each byte written as the
// character of the same code; image bytes are hexadecimal. A message file
// is named by its folder and the local time of its send time, so the
// manifest gives both and the check derives the name for the time zone it
// converts in.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_io.h"
#include "common/console_messages.h"
#include "support/pfc_builder.h"
#include "support/whole_file.h"

namespace {

using namespace filcabex;

// What a message must hold: one per message file, and one per embedded
// forwarded mail.
struct Image {
  std::string id;  // the Content-ID before the "@", spelled as its first block gave it
  std::string type;
  // none: no picture reference names the picture (always so in a plain
  // text), and its part has no name and no cid: reference to it
  std::optional<std::string> fileName;
  std::string bytes;
  // false: the chunks do not add up to the declared size; `bytes` is then
  // what the part must begin with and `size` its whole length.
  bool exact = true;
  std::size_t size = 0;
};

// One entry of an address list as a reader must see it. A display name
// in double quotes loses them; a comment, or any other text a reader would
// take for address syntax, belongs to the display name (the converter
// quotes such a name, or carries it inside its encoded words).
struct Entry {
  std::string name;  // the display name; for an entry without an address, its whole text
  // none: the entry holds no address (and, with an empty name, nothing)
  std::optional<std::string> address;
  std::string text;  // the entry as stored
};

// `text` defaults to "name <address>".
Entry Named(std::string name, std::string address, std::string text = "") {
  if (text.empty()) text = name + " <" + address + ">";
  return {std::move(name), std::move(address), std::move(text)};
}
Entry Bare(std::string address) { return {"", address, address}; }
Entry NoAddress(std::string text) { return {text, std::nullopt, text}; }

struct Expect {
  std::optional<std::string> subject;
  std::vector<std::pair<std::string, std::vector<Entry>>> addresses;  // header, entries
  std::int32_t date = 0;
  // A send time stored as a day count or as a text is read in the local
  // time zone of the run: its instant differs between zones, and the check
  // works it out from what is stored ({"days": N} or {"text": "..."}).
  std::string localDate = "null";
  std::string bodyType;  // "" (no body), "text/plain" or "text/html"
  std::optional<std::string> exactText;  // as the file holds it
  std::vector<std::string> snippets;
  std::vector<Image> images;  // in the order of the image parts
  bool forwards = false;
  std::shared_ptr<const Expect> forwarded;  // none: "not available"
  std::optional<std::string> attachmentName;
  std::optional<std::string> savedTo;  // as stored
};

// --- A few lines of JSON -------------------------------------------------

std::string Json(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : "null"; }

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

std::string JsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out + "]";
}

std::string JsonObject(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    out += (i ? ", " : "") + Json(members[i].first) + ": " + members[i].second;
  }
  return out + "}";
}

std::string Json(const Expect& e) {
  std::vector<std::pair<std::string, std::string>> addresses;
  for (const auto& [header, entries] : e.addresses) {
    std::vector<std::string> objects;
    for (const Entry& entry : entries) {
      objects.push_back(JsonObject(
          {{"name", Json(entry.name)}, {"address", JsonOrNull(entry.address)}, {"text", Json(entry.text)}}));
    }
    addresses.emplace_back(header, JsonList(objects));
  }
  std::string body = "null";
  if (!e.bodyType.empty()) {
    std::vector<std::string> snippets, images;
    for (const std::string& s : e.snippets) snippets.push_back(Json(s));
    for (const Image& image : e.images) {
      images.push_back(JsonObject({{"id", Json(image.id)},
                                   {"type", Json(image.type)},
                                   {"filename", JsonOrNull(image.fileName)},
                                   {"hex", Json(Hex(image.bytes))},
                                   {"exact", image.exact ? "true" : "false"},
                                   {"size", std::to_string(image.exact ? image.bytes.size() : image.size)}}));
    }
    body = JsonObject({{"type", Json(e.bodyType)},
                       {"exact", JsonOrNull(e.exactText)},
                       {"snippets", JsonList(snippets)},
                       {"images", JsonList(images)}});
  }
  std::string forwarded = "null";
  if (e.forwards) forwarded = e.forwarded ? Json(*e.forwarded) : Json("not available");
  std::string attachment = "null";
  if (e.attachmentName) {
    attachment = JsonObject({{"filename", Json(*e.attachmentName)}, {"savedTo", JsonOrNull(e.savedTo)}});
  }
  return JsonObject({{"subject", JsonOrNull(e.subject)},
                     {"addresses", JsonObject(addresses)},
                     {"date", std::to_string(e.date)},
                     {"localDate", e.localDate},
                     {"body", body},
                     {"forwarded", forwarded},
                     {"attachment", attachment}});
}

// --- Stores -----------------------------------------------------------

struct StoreOut {
  std::string fileName;
  pfc::Store store;
  std::vector<std::pair<std::string, Expect>> messages;  // folder, meaning
  std::vector<std::string> console;                      // texts the run must print
  std::vector<std::string> notInConsole;                 // texts it must not print
};

// Send times lie in 2005 (later years draw a plausibility warning), apart by
// hours, so that every file name and message boundary differs in every
// time zone. Days from 85 on lie in the summer time of Central Europe,
// which begins on day 85 (27 March) at 01:00 UTC.
std::int32_t At(int day, int hour) { return 1104537600 + day * 86400 + hour * 3600 + 7; }

// A mail record sent at `date` (the time base item first, so that the
// seconds count draws no warning).
pfc::Record MailAt(std::int32_t date, std::vector<pfc::Item> items) {
  items.insert(items.begin(), {pfc::Int32(19, 0), pfc::SendTime(date)});
  return pfc::Mail(std::move(items));
}

void AddMail(StoreOut& out, std::string_view folder, pfc::Record record, const Expect& expect) {
  out.store.records.push_back(std::move(record));
  out.messages.emplace_back(folder, expect);
}

std::shared_ptr<const Expect> Share(const Expect& e) { return std::make_shared<const Expect>(e); }

// Deterministic bytes of every value, zero and line ends included.
std::string Noise(std::size_t n, std::uint32_t seed) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    out += static_cast<char>((seed >> 16) & 0xFF);
  }
  return out;
}

std::string Block(std::string_view id, std::string_view bytes) {
  return "<DATA ID=\"" + std::string(id) + "\" SIZE=\"" + std::to_string(bytes.size()) + "\">" +
         std::string(bytes) + "</DATA>";
}

const std::string kDot(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
    "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;",
    43);

// Every combination of body, forwarded mail and attachment note.
StoreOut PartsStore() {
  using namespace pfc;
  StoreOut out;
  out.fileName = "parts.pfc";
  out.store.mailboxName = "Parts";

  Expect target;
  target.subject = "Target of forwards";
  target.addresses = {{"From", {Named("Frank", "frank@example.org")}}, {"To", {Bare("parts@example.org")}}};
  target.date = At(0, 1);
  target.bodyType = "text/html";
  target.exactText = "<HTML>Forwarded <B>content</B><BR>second line</HTML>\r\n";
  AddMail(out, "In",
          MailAt(target.date, {MailId(10), From("Frank <frank@example.org>"), To("parts@example.org"),
                               Subject("Target of forwards"), BodyKind(0),
                               Body("<HTML>Forwarded <B>content</B><BR>second line</HTML>")}),
          target);

  for (int combo = 0; combo < 8; ++combo) {
    const bool body = combo & 1, forwards = combo & 2, attachment = combo & 4;
    std::string subject = "Combo:";
    if (combo == 0) subject += " headers only";
    if (body) subject += " body";
    if (forwards) subject += " forwarded";
    if (attachment) subject += " attachment";

    Expect e;
    e.subject = subject;
    e.addresses = {{"From", {Bare("parts@example.org")}}, {"To", {Named("Tom", "tom@example.org")}}};
    e.date = At(1, combo);
    std::vector<Item> items = {SentFrom("parts@example.org"), To("Tom <tom@example.org>"), Subject(subject)};
    if (forwards) {
      items.push_back(ForwardedId(10));
      e.forwards = true;
      e.forwarded = Share(target);
    }
    if (attachment) {
      // Names with 8-bit letters, one with double quotes, one without a
      // saved path; one path holds a bare LF and a bare CR.
      std::string name = "Pl\xE4ne " + std::to_string(combo) + ".doc";
      std::string path = "D:\\Saved\\Pl\xE4ne.doc";
      if (combo == 5) path = "D:\\Saved\n\\Pl\xE4ne\r.doc";
      if (combo == 7) name = "say \"hi\" " + std::to_string(combo) + ".doc";
      if (combo == 6) {
        items.push_back(Text(9, 15, "plan.doc"));
        e.attachmentName = "plan.doc";
      } else {
        items.push_back(Text(9, 15, "C:\\Docs\\" + name));
        items.push_back(Text(9, 16, path));
        e.attachmentName = name;
        e.savedTo = path;
      }
    }
    if (body) {
      items.push_back(BodyKind(0));
      items.push_back(Body("Body of " + subject + "\x7Fsecond line"));
      e.bodyType = "text/plain";
      e.exactText = "Body of " + subject + "\r\nsecond line";
    }
    AddMail(out, "Out", MailAt(e.date, std::move(items)), e);
  }
  return out;
}

// Chains, lost mails, circles and ids given twice.
StoreOut ForwardStore() {
  using namespace pfc;
  StoreOut out;
  out.fileName = "forwards.pfc";
  out.console = {Format(kForwardedMailsNotFound, 2)};
  out.store.mailboxName = "Forwards";
  auto plain = [](Expect& e, std::string text) {
    e.bodyType = "text/plain";
    e.exactText = std::move(text);
  };

  // A forwards B forwards C; the forwarder is read first. C was sent in
  // summer, the mails forwarding it in winter.
  Expect c;
  c.subject = "C, the original";
  c.addresses = {{"From", {Named("Carl", "carl@example.org")}}};
  c.date = At(200, 3);
  c.bodyType = "text/html";
  c.snippets = {"Carl wrote this<br>\r\non two lines."};
  Expect b;
  b.subject = "B forwards C";
  b.addresses = {{"From", {Named("Bea", "bea@example.org")}}};
  b.date = At(2, 2);
  plain(b, "B's own words.");
  b.forwards = true;
  b.forwarded = Share(c);
  Expect a;
  a.subject = "A forwards B";
  a.addresses = {{"From", {Bare("me@example.org")}}, {"To", {Bare("you@example.org")}}};
  a.date = At(2, 1);
  a.forwards = true;
  a.forwarded = Share(b);
  AddMail(out, "Out",
          MailAt(a.date, {ForwardedId(2), SentFrom("me@example.org"), To("you@example.org"),
                          Subject("A forwards B")}),
          a);
  AddMail(out, "In",
          MailAt(b.date, {MailId(2), ForwardedId(3), From("Bea <bea@example.org>"), Subject("B forwards C"),
                          BodyKind(0), Body("B's own words.")}),
          b);
  AddMail(out, "In",
          MailAt(c.date, {MailId(3), From("Carl <carl@example.org>"), Subject("C, the original"), BodyKind(0),
                          Body("<HTML>Carl wrote this\r\non two lines.</HTML>")}),
          c);

  // Forwarded ids that no mail has, with and without a body of their own.
  Expect lost;
  lost.subject = "D forwards a lost mail";
  lost.date = At(3, 1);
  plain(lost, "Where did it go?");
  lost.forwards = true;
  AddMail(out, "Root",
          MailAt(lost.date, {ForwardedId(77), Subject("D forwards a lost mail"), BodyKind(0),
                             Body("Where did it go?")}),
          lost);
  Expect lostOnly;
  lostOnly.subject = "E forwards only a lost mail";
  lostOnly.date = At(3, 2);
  lostOnly.forwards = true;
  AddMail(out, "Root", MailAt(lostOnly.date, {ForwardedId(78), Subject("E forwards only a lost mail")}), lostOnly);

  // A mail forwarding itself, and two forwarding each other: the chain is
  // cut where it comes back to a mail being written.
  Expect self;
  self.subject = "S forwards itself";
  self.date = At(4, 1);
  plain(self, "Me, again.");
  self.forwards = true;
  AddMail(out, "Root",
          MailAt(self.date, {MailId(5), ForwardedId(5), Subject("S forwards itself"), BodyKind(0),
                             Body("Me, again.")}),
          self);
  Expect x, y;
  x.subject = "X forwards Y";
  x.date = At(4, 2);
  plain(x, "X here.");
  y.subject = "Y forwards X";
  y.date = At(4, 3);
  plain(y, "Y here.");
  Expect xInY = x, yInX = y;
  xInY.forwards = yInX.forwards = true;  // and each ends in "not available"
  x.forwards = y.forwards = true;
  x.forwarded = Share(yInX);
  y.forwarded = Share(xInY);
  AddMail(out, "Root",
          MailAt(x.date, {MailId(6), ForwardedId(7), Subject("X forwards Y"), BodyKind(0), Body("X here.")}), x);
  AddMail(out, "Root",
          MailAt(y.date, {MailId(7), ForwardedId(6), Subject("Y forwards X"), BodyKind(0), Body("Y here.")}), y);

  // Two mails with id 8: the first one read is the forwarded one.
  Expect first, second, z;
  first.subject = "First of id 8";
  first.date = At(5, 1);
  second.subject = "Second of id 8";
  second.date = At(5, 2);
  z.subject = "Z forwards id 8";
  z.date = At(5, 3);
  plain(z, "Which one?");
  z.forwards = true;
  z.forwarded = Share(first);
  AddMail(out, "Root", MailAt(first.date, {MailId(8), Subject("First of id 8")}), first);
  AddMail(out, "Root", MailAt(second.date, {MailId(8), Subject("Second of id 8")}), second);
  AddMail(out, "Root",
          MailAt(z.date, {ForwardedId(8), Subject("Z forwards id 8"), BodyKind(0), Body("Which one?")}), z);

  // A mail that holds nothing but its id gets no file of its own, yet is
  // embedded, as a bare header block.
  out.store.records.push_back(Mail({MailId(9)}));
  Expect w;
  w.subject = "W forwards an empty mail";
  w.date = At(5, 4);
  plain(w, "Nothing inside.");
  w.forwards = true;
  w.forwarded = Share(Expect{});
  AddMail(out, "Root",
          MailAt(w.date, {ForwardedId(9), Subject("W forwards an empty mail"), BodyKind(0),
                          Body("Nothing inside.")}),
          w);
  return out;
}

// Pictures carried inside message text (sent in summer).
StoreOut ImageStore() {
  using namespace pfc;
  StoreOut out;
  out.fileName = "images.pfc";
  // A picture without a declared size is whole as it is: no corruption
  // line names it. Every file name extension used here is known.
  out.console = {"Inlinedaten korrupt: 7 von 10 Bytes vorhanden. IMG-ID: short",
                 "Inlinedaten korrupt: 7 von 5 Bytes vorhanden. IMG-ID: over", kImageSizeMissing,
                 kBackgroundSizeMissing};
  out.notInConsole = {"IMG-ID: paper", "IMG-ID: nosize", "IMG-ID: zero", "IMG-ID: neg",
                      "IMG-ID: loose", "IMG-ID: p1",     "IMG-ID: p2",   kUnknownImageType};
  out.store.mailboxName = "Images";
  const std::vector<std::pair<std::string, std::vector<Entry>>> people = {
      {"From", {Named("Ivy", "ivy@example.org")}}, {"To", {Bare("images@example.org")}}};
  auto html = [&](std::string subject, int hour, std::vector<std::string> snippets, std::vector<Image> images) {
    Expect e;
    e.subject = std::move(subject);
    e.addresses = people;
    e.date = At(160, hour);
    e.bodyType = "text/html";
    e.snippets = std::move(snippets);
    e.images = std::move(images);
    return e;
  };
  auto record = [](const Expect& e, std::vector<Item> tail) {
    std::vector<Item> items = {From("Ivy <ivy@example.org>"), To("images@example.org"), Subject(*e.subject),
                               BodyKind(0)};
    items.insert(items.end(), tail.begin(), tail.end());
    return MailAt(e.date, std::move(items));
  };

  // One picture, written twice.
  Expect one = html("One picture", 1, {"Look:<BR>\r\n", "<BR>\r\nIvy</HTML>"},
                    {{"dot1", "image/gif", "dot.gif", kDot}});
  // A mail forwarding it, read first: the pictures are written embedded
  // before they are written in a file of their own.
  Expect forwarding;
  forwarding.subject = "Fwd: One picture";
  forwarding.addresses = {{"From", {Bare("images@example.org")}}};
  forwarding.date = At(160, 8);
  forwarding.bodyType = "text/plain";
  forwarding.exactText = "See below.";
  forwarding.forwards = true;
  forwarding.forwarded = Share(one);
  AddMail(out, "Out",
          MailAt(forwarding.date, {ForwardedId(20), SentFrom("images@example.org"), Subject("Fwd: One picture"),
                                   BodyKind(0), Body("See below.")}),
          forwarding);
  AddMail(out, "In",
          record(one, {MailId(20),
                       Body("<HTML>Look:<BR>\r\n<IMG SRC=\"dot.gif\" ID=\"dot1\" DATASIZE=\"43\" WIDTH=1><BR>\r\nIvy</HTML>"),
                       Body("<BINARY>" + Block("dot1", kDot) + "</BINARY>")}),
          one);

  // Three pictures of three kinds in one section; the parts come in the
  // reverse order of the blocks. The JPEG holds the text of a block end,
  // which the block's size steps over; the bitmap spans several base64
  // write blocks.
  const std::string jpeg = "\xFF\xD8\xFF\xE0" + Noise(100, 7) + "</DATA></BINARY>\r\n" + Noise(100, 8);
  const std::string bitmap = "BM" + Noise(2000, 9);
  Expect three = html("Three pictures", 2, {"<P>The end.</P>"},
                      {{"bmp1", "image/bmp", "map.bmp", bitmap},
                       {"jpg1", "image/jpeg", "photo.jpg", jpeg},
                       {"gif1", "image/gif", "dot.gif", kDot}});
  AddMail(out, "In",
          record(three, {Body("<HTML><BODY>\r\n<IMG SRC=\"dot.gif\" ID=\"gif1\" DATASIZE=\"43\">\r\n"
                              "<IMG ALT=\"a photo\" SRC=\"photo.jpg\" ID=\"jpg1\" DATASIZE=\"" +
                              std::to_string(jpeg.size()) + "\" BORDER=0>\r\n<IMG SRC=\"map.bmp\" ID=\"bmp1\" DATASIZE=\"" +
                              std::to_string(bitmap.size()) + "\">\r\n<P>The end.</P></BODY></HTML><BINARY>" +
                              Block("gif1", kDot) + Block("jpg1", jpeg) + Block("bmp1", bitmap) + "</BINARY>")}),
          three);

  // Pictures split over two blocks: in one section, and in two text items
  // of two chunks of the record; the later blocks spell the id in another
  // letter case.
  const std::string split = Noise(500, 11);
  Expect splitMail = html("Split pictures", 3, {"Two halves<BR>\r\n"},
                          {{"far", "image/gif", "far.gif", split}, {"near", "image/gif", "near.gif", kDot}});
  pfc::Record splitRecord =
      record(splitMail, {Body("<HTML>Two halves<BR>\r\n<IMG SRC=\"near.gif\" ID=\"near\" DATASIZE=\"43\">"
                              "<IMG SRC=\"far.gif\" ID=\"far\" DATASIZE=\"500\"></HTML><BINARY>" +
                              Block("near", kDot.substr(0, 20)) + Block("NEAR", kDot.substr(20)) + "</BINARY>" +
                              "<BINARY>" + Block("far", split.substr(0, 123)) + "</BINARY>")});
  splitRecord.chunks.push_back(Chunk({Body("<BINARY>" + Block("Far", split.substr(123)) + "</BINARY>")}));
  AddMail(out, "In", std::move(splitRecord), splitMail);

  // A background picture in the BODY tag beside one in an IMG tag.
  const std::string background = Noise(64, 13);
  Expect backgroundMail = html("Background picture", 4, {"<BODY BGCOLOR=\"#ffffff\"", "On a pattern.<br>\r\n"},
                               {{"fg", "image/gif", "fg.gif", kDot}, {"bg", "image/gif", "bg.gif", background}});
  AddMail(out, "In",
          record(backgroundMail,
                 {Body("<HTML><BODY BGCOLOR=\"#ffffff\" BACKGROUND=\"bg.gif\" SRC=\"bg.gif\" ID=\"bg\" DATASIZE=\"64\">"
                       "On a pattern.\r\n<IMG SRC=\"fg.gif\" ID=\"fg\" DATASIZE=\"43\"></BODY></HTML>"
                       "<BINARY>" + Block("bg", background) + Block("fg", kDot) + "</BINARY>")}),
          backgroundMail);

  // The reference spells the id in capitals, the block in small letters.
  Expect caseMail = html("Letter case of ids", 5, {"Case<BR>"}, {{"pic", "image/gif", "Pic.GIF", kDot}});
  AddMail(out, "In",
          record(caseMail, {Body("<HTML>Case<BR><IMG SRC=\"Pic.GIF\" ID=\"PIC\" DATASIZE=\"43\"></HTML>"
                                 "<BINARY>" + Block("pic", kDot) + "</BINARY>")}),
          caseMail);

  // Chunks that fall short of the declared size, and chunks that pass it
  // (the bytes after the last chunk that fits are the converter's choice).
  Expect shortMail = html("Short picture", 6, {"Short<BR>"},
                          {{"short", "image/gif", "short.gif", "abcdefg"}});
  AddMail(out, "In",
          record(shortMail, {Body("<HTML>Short<BR><IMG SRC=\"short.gif\" ID=\"short\" DATASIZE=\"10\"></HTML>"
                                  "<BINARY>" + Block("short", "abc") + Block("short", "defg") + "</BINARY>")}),
          shortMail);
  Image over{"over", "image/gif", "over.gif", "abc", false, 5};
  Expect overMail = html("Overlong picture", 7, {"Over<BR>"}, {over});
  AddMail(out, "In",
          record(overMail, {Body("<HTML>Over<BR><IMG SRC=\"over.gif\" ID=\"over\" DATASIZE=\"5\"></HTML><BINARY>" +
                                 Block("over", "abc") + Block("over", "defg") + Block("over", "hijkl") +
                                 "</BINARY>")}),
          overMail);

  // Pictures whose size no reference declares hold all their chunks: no
  // DATASIZE (in an IMG and in the BODY tag), DATASIZE 0, a negative one,
  // and a picture that no reference names at all. The .png and .jpeg
  // names have types of their own; a name with 8-bit letters is written
  // in the extended parameter form.
  const std::string paper = Noise(30, 21);
  const std::string png = "\x89PNG\r\n\x1A\n" + Noise(40, 22);
  const std::string jpegZ = "\xFF\xD8\xFF" + Noise(50, 23);
  const std::string loose = Noise(20, 24);
  Expect unsized = html("Pictures without a size", 9, {"Sizes unknown<BR>\r\n"},
                        {{"loose", "application/octet-stream", std::nullopt, loose},
                         {"neg", "image/gif", "Gr\xFC\xDF" "e.gif", "abcdefgh"},
                         {"zero", "image/jpeg", "zero.jpeg", jpegZ},
                         {"nosize", "image/png", "nosize.png", png},
                         {"paper", "image/gif", "paper.gif", paper}});
  pfc::Record unsizedRecord = record(
      unsized, {Body("<HTML><BODY BACKGROUND=\"paper.gif\" SRC=\"paper.gif\" ID=\"paper\">Sizes unknown<BR>\r\n"
                     "<IMG SRC=\"nosize.png\" ID=\"nosize\"><IMG SRC=\"zero.jpeg\" ID=\"zero\" DATASIZE=\"0\">"
                     "<IMG SRC=\"Gr\xFC\xDF" "e.gif\" ID=\"neg\" DATASIZE=\"-5\"></BODY></HTML><BINARY>" +
                     Block("paper", paper) + Block("nosize", png.substr(0, 10)) + Block("zero", jpegZ.substr(0, 3)) +
                     Block("neg", "abc") + Block("loose", loose) + Block("nosize", png.substr(10)) +
                     Block("zero", jpegZ.substr(3, 20)) + "</BINARY>")});
  unsizedRecord.chunks.push_back(
      Chunk({Body("<BINARY>" + Block("zero", jpegZ.substr(23)) + Block("NEG", "defgh") + "</BINARY>")}));
  AddMail(out, "In", std::move(unsizedRecord), unsized);

  // A plain text with pictures: a related body of the text and the
  // pictures, which nothing names. Its line ends become CR LF.
  const std::string p2 = Noise(300, 25);
  Expect plainPictures = html("Plain text with pictures", 10, {},
                              {{"p2", "application/octet-stream", std::nullopt, p2},
                               {"p1", "application/octet-stream", std::nullopt, kDot}});
  plainPictures.bodyType = "text/plain";
  plainPictures.exactText = "Plain words,\r\nsee the pictures.\r\nBye\r\n";
  pfc::Record plainRecord =
      record(plainPictures, {Body("Plain words,\x7Fsee the pictures.\n<BINARY>" + Block("p1", kDot) +
                                  Block("p2", p2.substr(0, 100)) + "</BINARY>Bye\r")});
  plainRecord.chunks.push_back(Chunk({Body("<BINARY>" + Block("P2", p2.substr(100)) + "</BINARY>")}));
  AddMail(out, "In", std::move(plainRecord), plainPictures);

  return out;
}

// 8-bit header texts, address lists and both kinds of message text. The
// first two mails lie on either side of the start of summer time.
StoreOut TextStore() {
  using namespace pfc;
  StoreOut out;
  out.fileName = "texts.pfc";
  out.store.mailboxName = "Texts";

  // Display names with 8-bit letters are encoded apart from their
  // addresses, quoted ones without their quotes; a comma inside quotes or
  // parentheses stays inside its entry.
  Expect german;
  german.subject = "Gr\xFC\xDF" "e aus K\xF6ln, Caf\xE9 \"Ol\xE9\" (3=2?) [_x_]";
  german.addresses = {
      {"From", {Named("J\xF6rg M\xFCller", "joerg@example.org")}},
      {"To",
       {Bare("anna@example.org"), Named("Ren\xE9 Dupont", "rene@example.org"), Named("Bob Brown", "bob@example.org"),
        Named("Zo\xEB", "zoe@example.org", "\"Zo\xEB\" <zoe@example.org>"),
        Named("M\xFCller, J\xF6rg", "mueller@example.org", "\"M\xFCller, J\xF6rg\" <mueller@example.org>"),
        Named("Brown, Bob", "bb@example.org", "\"Brown, Bob\" <bb@example.org>")}},
      {"Cc",
       {Named("Clara (Office, 2nd floor)", "clara@example.org", "Clara (Office, 2nd floor) <clara@example.org>"),
        Bare("dan@example.org"),
        Named("Dr. J\xF6rg (B\xFCro)", "drj@example.org", "Dr. J\xF6rg (B\xFCro) <drj@example.org>  ")}}};
  german.date = At(85, 0);
  german.bodyType = "text/plain";
  // Every line end of the plain text is CR LF in the file: 0x7F, CR LF, a
  // bare CR, a bare LF, and the pairs they make.
  german.exactText =
      "Hallo Anna,\r\n\r\nViele Gr\xFC\xDF" "e!\r\nZeile = zwei\r\ndrei\r\nvier\r\n\r\nf\xFCnf\r\n\r\n"
      "sechs\r\n\r\nsieben\r\n\r\nacht\r\nEnde\r\n";
  AddMail(out, "In",
          MailAt(german.date,
                 {From("J\xF6rg M\xFCller <joerg@example.org>"),
                  To("anna@example.org, Ren\xE9 Dupont <rene@example.org>\r\n Bob Brown <bob@example.org>\t"
                     "\"Zo\xEB\" <zoe@example.org>, \"M\xFCller, J\xF6rg\" <mueller@example.org>, "
                     "\"Brown, Bob\" <bb@example.org>,"),
                  Text(5, 8, "Clara (Office, 2nd floor) <clara@example.org>, dan@example.org, "
                             "Dr. J\xF6rg (B\xFCro) <drj@example.org>  "),
                  Subject("Gr\xFC\xDF" "e aus K\xF6ln, Caf\xE9 \"Ol\xE9\" (3=2?) [_x_]"), BodyKind(0),
                  Body("Hallo Anna,\x7F\x7FViele Gr\xFC\xDF" "e!\r\nZeile = zwei\x7F" "drei\rvier\r\r\nf\xFCnf\n\r"
                       "sechs\r\x7Fsieben\x7F\nacht\x7F" "Ende\n")}),
          german);

  // HTML with its own line breaks: CR LF stays, LF and 0x7F become CR LF.
  Expect withBr;
  withBr.subject = "Re: Gr\xFC\xDF" "e again";
  withBr.addresses = {{"From", {Named("Anna", "anna@example.org")}}};
  withBr.date = At(85, 1);
  withBr.bodyType = "text/html";
  withBr.exactText = "<HTML>Line one<BR>\r\nLine two\r\nLine three\r\nend=of=line <BR></HTML>\r\n";
  AddMail(out, "In",
          MailAt(withBr.date, {From("Anna <anna@example.org>"), Subject("   Re: =?iso-8859-1?Q?Gr=FC=DFe?= again"),
                               BodyKind(0), Body("<HTML>Line one<BR>\r\nLine two\nLine three\x7F"
                                                 "end=of=line <BR></HTML>")}),
          withBr);

  // HTML without breaks of its own gets "<br>"; long lines need soft breaks.
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word" + std::to_string(i) + " ";
  const std::string run(250, 'x');
  Expect longLines;
  longLines.subject = "Long lines";
  longLines.addresses = {{"From", {Named("Lou", "lou@example.org")}}};
  longLines.date = At(161, 3);
  longLines.bodyType = "text/html";
  longLines.exactText = "<HTML>first<br>\r\nsecond<br>\r\nthird\r\n" + words + "end<br>\r\n" + run +
                        "<br>\r\nCaf\xE9 a = b, trailing \r\nlast</HTML>\r\n";
  AddMail(out, "In",
          MailAt(longLines.date, {From("Lou <lou@example.org>"), Subject("Long lines"), BodyKind(0),
                                  Body("<HTML>first\r\nsecond\x7Fthird\n" + words + "end\r\n" + run +
                                       "\r\nCaf\xE9 a = b, trailing \nlast</HTML>")}),
          longLines);

  // Sent: the folder is Out. A text that starts with a document type is
  // written as it stands. One Bcc entry is a bare name with 8-bit letters:
  // it holds no address, so the reader finds none.
  Expect sent;
  sent.subject = "Sent by me";
  sent.addresses = {{"From", {Bare("anna@example.org")}},
                    {"To", {Bare("bob@example.org")}},
                    {"Bcc", {Bare("boss@example.org"), NoAddress("J\xF6rg")}},
                    {"Reply-To", {Named("Anna Priv\xE9" "e", "anna@home.example.org")}},
                    {"Original-Recipient", {Named("Bj\xF6rn", "bjoern@example.org")}}};
  sent.date = At(161, 4);
  sent.bodyType = "text/html";
  sent.exactText = "<!DOCTYPE HTML><HTML>doc\r\ntype<PRE>kept</PRE></HTML>\r\n";
  AddMail(out, "Out",
          MailAt(sent.date, {SentFrom("anna@example.org"), To("bob@example.org"),
                             Text(5, 9, "boss@example.org, J\xF6rg"),
                             Text(5, 16, "Anna Priv\xE9" "e <anna@home.example.org>"),
                             Text(5, 17, "Bj\xF6rn <bjoern@example.org>"), Subject("Sent by me"), BodyKind(0),
                             Body("<!DOCTYPE HTML><HTML>doc\r\ntype<PRE>kept</PRE></HTML>")}),
          sent);

  // No sender: the Root folder. A lower-case "<br>" alone makes HTML. The
  // list of recipients begins with an empty entry (a blank before the
  // first comma).
  Expect root;
  root.subject = "No sender at all";
  root.addresses = {{"To", {NoAddress(""), Bare("someone@example.org")}}};
  root.date = At(161, 5);
  root.bodyType = "text/html";
  root.exactText = "one<br>two\r\n";
  AddMail(out, "Root",
          MailAt(root.date,
                 {To(" , someone@example.org"), Subject("No sender at all"), BodyKind(0), Body("one<br>two")}),
          root);

  // Values holding "=?": one of printable ASCII keeps its encoded words,
  // one with 8-bit bytes besides is encoded like any other, its "=?" text
  // and all.
  Expect words8;
  words8.subject = "=?iso-8859-1?Q?Gr=FC=DFe?= und K\xFCsse";
  words8.addresses = {{"From", {Named("=?iso-8859-1?Q?J=F6rg?= M\xFCller", "jm@example.org")}},
                      {"To", {Named("Ren\xE9", "rene@example.org", "=?iso-8859-1?Q?Ren=E9?= <rene@example.org>")}}};
  words8.date = At(161, 6);
  words8.bodyType = "text/plain";
  words8.exactText = "Encoded words.";
  AddMail(out, "In",
          MailAt(words8.date, {From("=?iso-8859-1?Q?J=F6rg?= M\xFCller <jm@example.org>"),
                               To("=?iso-8859-1?Q?Ren=E9?= <rene@example.org>"), Subject(*words8.subject),
                               BodyKind(0), Body("Encoded words.")}),
          words8);

  // Lines that an mbox file must quote: "From " at the start of a line,
  // quoted once or twice already, and lines that only look alike.
  Expect fromLines;
  fromLines.subject = "From lines in the text";
  fromLines.addresses = {{"From", {Named("Fred", "fred@example.org")}}};
  fromLines.date = At(161, 7);
  fromLines.bodyType = "text/plain";
  fromLines.exactText =
      "From the start\r\n>From quoted\r\n>>From twice\r\nFrom\r\nFromage\r\n From indented\r\n\r\n"
      "From here to the end";
  AddMail(out, "In",
          MailAt(fromLines.date,
                 {From("Fred <fred@example.org>"), Subject("From lines in the text"), BodyKind(0),
                  Body("From the start\r\n>From quoted\x7F>>From twice\nFrom\r\nFromage\r\n From indented\r\n\r\n"
                       "From here to the end")}),
          fromLines);

  // No send time: no Date line, a file name of 1970.
  Expect timeless;
  timeless.subject = "No send time";
  timeless.addresses = {{"From", {Named("Nora", "nora@example.org")}}};
  timeless.bodyType = "text/plain";
  timeless.exactText = "Undated.\r\n";
  AddMail(out, "In",
          pfc::Mail({From("Nora <nora@example.org>"), Subject("No send time"), BodyKind(0), Body("Undated.\r\n")}),
          timeless);
  return out;
}

// Texts written on Windows: the euro sign, typographic quotes, dashes, the
// ellipsis and the trade mark sign (bytes 0x80-0x9F of Windows-1252) in
// subjects, display names, bodies, file names and picture names; display
// names that readers would cut; copies of one mail, and send times read in
// the local time zone (their Message-IDs).
StoreOut WindowsStore() {
  using namespace pfc;
  StoreOut out;
  out.fileName = "windows.pfc";
  out.store.mailboxName = "Windows";

  // Plain text, an attachment note, 8-bit display names beside printable
  // ones that need quotes.
  Expect offer;
  offer.subject = "\x84" "Angebot\x93 \x96 5 \x80 \x85 Marke\x99";
  offer.addresses = {
      {"From", {Named("\x91" "B\xFCro\x92 \x96 M\xFCller", "m@example.org")}},
      {"To",
       {Named("Zo\xEB \x85", "z@example.org"),
        Named("Clara (Office, 2nd floor)", "c@example.org")}},
      {"Cc",
       {Named("Dr. Bob [IT]: Support; Team", "bob@example.org"),
        Named("Eve \"the boss\" Smith", "eve@example.org"), Named("a@b (x)", "q@example.org"),
        Named("One, quoted", "o@example.org", "\"One, quoted\" <o@example.org>")}}};
  offer.date = At(20, 1);
  offer.bodyType = "text/plain";
  offer.exactText = "Preis: 5 \x80 \x96 \x84g\xFCnstig\x93 \x85\r\nMarke\x99 \x91ok\x92\r\n";
  offer.attachmentName = "Preis \x96 5 \x80.doc";
  offer.savedTo = "C:\\Ablage\\\x84neu\x93\\Preis \x96 5 \x80.doc";
  AddMail(out, "In",
          MailAt(offer.date,
                 {From("\x91" "B\xFCro\x92 \x96 M\xFCller <m@example.org>"),
                  To("Zo\xEB \x85 <z@example.org>, Clara (Office, 2nd floor) <c@example.org>"),
                  Text(5, 8, "Dr. Bob [IT]: Support; Team <bob@example.org>, Eve \"the boss\" Smith <eve@example.org>, "
                             "a@b (x) <q@example.org>, \"One, quoted\" <o@example.org>"),
                  Subject(*offer.subject), Text(9, 15, "C:\\Docs\\" + *offer.attachmentName),
                  Text(9, 16, *offer.savedTo), BodyKind(0),
                  Body("Preis: 5 \x80 \x96 \x84g\xFCnstig\x93 \x85\x7FMarke\x99 \x91ok\x92\x7F")}),
          offer);

  // HTML with long lines, a subject and a display name too long for one
  // encoded word, and pictures whose names need both parameter forms.
  const std::string view = Noise(90, 31);
  std::string longLine;
  for (int i = 0; i < 12; ++i) longLine += "Zeile\x96" + std::to_string(i) + "\x85\x80=";
  Expect pictures;
  pictures.subject = "Bilder \x96 \x84" "Ansicht\x93 f\xFCr 5 \x80 \x85 und noch viel mehr Text, damit der Betreff lang wird\x99";
  pictures.addresses = {{"From",
                         {Named("Dr. J\xF6rg M\xFCller-L\xFC" "denscheidt \x96 Abteilung f\xFCr \x84Sonderaufgaben\x93",
                                "j@example.org")}}};
  pictures.date = At(20, 2);
  pictures.bodyType = "text/html";
  pictures.snippets = {"<HTML>\x84Hallo\x93 \x96 " + longLine + "<br>\r\n" + std::string(100, 'x') + "<br>\r\n"};
  pictures.images = {{"view", "image/gif", "Ansicht \x96 \x91S\xFC" "d\x92 \x80.gif", view}};
  AddMail(out, "In",
          MailAt(pictures.date,
                 {From("Dr. J\xF6rg M\xFCller-L\xFC" "denscheidt \x96 Abteilung f\xFCr \x84Sonderaufgaben\x93 <j@example.org>"),
                  Subject(*pictures.subject), BodyKind(0),
                  Body("<HTML>\x84Hallo\x93 \x96 " + longLine + "\x7F" + std::string(100, 'x') +
                       "\r\n<IMG SRC=\"Ansicht \x96 \x91S\xFC" "d\x92 \x80.gif\" ID=\"view\" DATASIZE=\"90\"></HTML><BINARY>" +
                       Block("view", view) + "</BINARY>")}),
          pictures);

  // Two copies of one mail, one received and one sent (the folder is no
  // part of the mail), and one sent an hour later whose picture differs in
  // one byte.
  const std::string photo = Noise(60, 32);
  auto copy = [&](std::string_view folder, int hour, std::string bytes, std::string text) {
    Expect e;
    e.subject = "Kopie \x96 \x80";
    e.addresses = {{"From", {Bare("copy@example.org")}}};
    e.date = At(21, hour);
    e.bodyType = "text/html";
    e.snippets = {text};
    e.images = {{"ph", "image/gif", "ph.gif", bytes}};
    const std::string body = "<HTML>" + text + "<IMG SRC=\"ph.gif\" ID=\"ph\" DATASIZE=\"60\"></HTML><BINARY>" +
                             Block("ph", bytes) + "</BINARY>";
    const Item sender = folder == "In" ? From("copy@example.org") : SentFrom("copy@example.org");
    AddMail(out, folder, MailAt(e.date, {sender, Subject(*e.subject), BodyKind(0), Body(body)}), e);
  };
  copy("In", 1, photo, "Dasselbe<BR>");
  copy("Out", 1, photo, "Dasselbe<BR>");
  std::string otherPhoto = photo;
  otherPhoto[59] = static_cast<char>(otherPhoto[59] ^ 1);
  copy("In", 2, otherPhoto, "Dasselbe<BR>");

  // Send times that the run reads in its own time zone: a text, and a day
  // count in summer, in a mail that forwards the first one.
  Expect text;
  text.subject = "Zeit als Text \x96 14:07";
  text.localDate = JsonObject({{"text", Json("05.07.05 14:07:00")}});
  text.bodyType = "text/plain";
  text.exactText = "Ortszeit.";
  Expect days;
  days.subject = "Zeit als Tageszahl";
  days.localDate = JsonObject({{"days", "38541"}});
  days.forwards = true;
  days.forwarded = Share(text);
  AddMail(out, "Root",
          Mail({MailId(31), Text(5, 5, "05.07.05 14:07:00"), Subject(*text.subject), BodyKind(0), Body("Ortszeit.")}),
          text);
  AddMail(out, "Root", Mail({SendTime(38541), ForwardedId(31), Subject(*days.subject)}), days);
  return out;
}


}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("make_e2e_stores DIRECTORY\n", stderr);
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  std::vector<std::string> stores;
  for (const StoreOut& s : {PartsStore(), ForwardStore(), ImageStore(), TextStore(), WindowsStore()}) {
    if (!WriteWholeFile(dir + s.fileName, s.store.Build())) {
      std::fprintf(stderr, "cannot write %s%s\n", dir.c_str(), s.fileName.c_str());
      return 1;
    }
    std::vector<std::string> messages, console, notInConsole;
    for (const auto& [folder, expect] : s.messages) {
      messages.push_back(JsonObject({{"folder", Json(folder)}, {"expect", Json(expect)}}));
    }
    for (const std::string& text : s.console) console.push_back(Json(text));
    for (const std::string& text : s.notInConsole) notInConsole.push_back(Json(text));
    stores.push_back(JsonObject({{"store", Json(s.fileName)},
                                 {"mailbox", Json(*s.store.mailboxName)},
                                 {"console", JsonList(console)},
                                 {"notInConsole", JsonList(notInConsole)},
                                 {"messages", JsonList(messages)}}));
  }
  if (!WriteWholeFile(dir + "e2e_manifest.json", JsonObject({{"stores", JsonList(stores)}}) + "\n")) {
    std::fprintf(stderr, "cannot write %se2e_manifest.json\n", dir.c_str());
    return 1;
  }
  return 0;
}
