/*
 * Builds mail records by hand, writes their body parts into string sinks and compares the bytes
 * and the console notices. A body goes out as plain text or HTML, alone or, when the record has
 * pictures, as the first part of a multipart/related entity with one base64 part per picture. An
 * HTML text's picture references are rewritten to cid: links and give the pictures their names,
 * types and declared sizes. The last test calls the preparing step directly, to compare repeated
 * writings of one mail.
 */
#include "mime/body_part.h"
#include "support/transfer_decoding.h"

#include <gtest/gtest.h>

#include "common/byte_io.h"
#include "common/console_messages.h"

namespace filcabex {
namespace {

constexpr std::string_view kDomain = "example.test";
constexpr std::string_view kBoundary = "----=_NextPart_00000001@example.test";

struct Case {
  const char* name;
  std::string_view body;
  std::string_view written;
};

// Notices go to a sink of their own, so they can't mix with the body. The caller's string is
// replaced and not appended to, so it can serve several calls.
std::string Written(MailRecord& record, std::string* console = nullptr) {
  StringSink out;
  StringSink messages;
  WriteBodyPart(record, out, kBoundary, messages, kDomain);
  if (console != nullptr) *console = messages.Text();
  return out.Text();
}

// The bytes of `image` as the body part writes them: the picture of a mail
// sent at `date`, its base64 part decoded. A positive `declared` size is
// given by the picture's reference in an HTML text; otherwise the text is
// plain and declares none.
std::string WrittenPicture(const InlineImage& image, std::int32_t declared, std::int32_t date,
                           std::string* console) {
  MailRecord record;
  record.date = date;
  record.body.Assign(declared > 0 ? Format("<HTML><IMG SRC=\"a.gif\" ID=\"%s\" DATASIZE=\"%d\">",
                                           image.id.text.c_str(), static_cast<int>(declared))
                                  : std::string("x"));
  // Replaces the whole entry just added, so the ID and the chunks both come from the image given.
  record.AddImage(image.id.text) = image;
  const std::string written = Written(record, console);
  // Content-ID is the last header line of a picture part, so the base64 text starts right after
  // this.
  const std::string head = "Content-ID: <" + image.id.text + "@example.test>\r\n\r\n";
  const std::size_t from = written.find(head);
  const std::size_t to = written.rfind("\r\n--" + std::string(kBoundary) + "--\r\n");
  // Without the last condition a closing boundary found too early would make the unsigned length
  // below wrap around.
  if (from == std::string::npos || to == std::string::npos || to < from + head.size()) {
    ADD_FAILURE() << "no picture part in " << written;
    return "";
  }
  const Decoded bytes =
      DecodeBase64Lines(std::string_view(written).substr(from + head.size(), to - from - head.size()));
  EXPECT_TRUE(bytes.Ok()) << bytes.error;
  return bytes.bytes;
}

// With 7 bytes held and 10 declared, the picture keeps its 7 bytes and a notice gives both
// numbers. With 5 declared, "abc" fits but "defg" would reach 7: it is left out, the rest is
// filled with zeros up to 5, and the third chunk is not counted, so the notice says 7 and not 12.
// Sizes of 0 and -4 take the plain text branch of WrittenPicture, where nothing is declared.
TEST(BodyPartReassembly, ChunksAgainstTheDeclaredSize) {
  struct Case {
    std::vector<std::string> chunks;
    std::int32_t declared;
    std::string bytes;
    std::string message;  // empty: none
  };
  const std::vector<Case> cases = {
      {{"abc", "defg"}, 7, "abcdefg", ""},
      {{"abc", "defg"}, 10, "abcdefg", Format(kImageDataCorrupt, 7LL, 10LL, "img", 0x1234u)},
      {{"abc", "defg", "hijkl"}, 5, std::string("abc\0\0", 5), Format(kImageDataCorrupt, 7LL, 5LL, "img", 0x1234u)},
      // Without a declared size the picture is all its chunks hold.
      {{"abc", "de"}, 0, "abcde", ""},
      {{"abc"}, -4, "abc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declared);
    InlineImage image;
    image.id.Assign("img");
    for (const std::string& chunk : c.chunks) {
      image.chunks.push_back({static_cast<std::int32_t>(chunk.size()), chunk});
    }
    std::string console;
    EXPECT_EQ(WrittenPicture(image, c.declared, 0x1234, &console), c.bytes);
    EXPECT_EQ(console, c.message);
  }
}

constexpr std::string_view kPlainHeader =
    "Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";

// CR LF together is one line end; a CR, LF or 0x7F outside such a pair is one by itself. So CR CR
// LF gives two, and 0x7F next to LF or CR also gives two. No line end is added after the last
// line. A doctype further down does not turn the text into HTML.
TEST(BodyPart, PlainTextLinesEndInCrLf) {
  const std::vector<Case> cases = {
      {"0x7F and a lone LF", "a\x7F" "b\n<!DOCTYPE HTML>", "a\r\nb\r\n<!DOCTYPE HTML>"},
      {"CR LF stays", "a\r\nb", "a\r\nb"},
      {"lone CR, at the end too", "a\rb\r", "a\r\nb\r\n"},
      {"LF CR is two line ends", "a\n\rb", "a\r\n\r\nb"},
      {"CR CR LF", "a\r\r\nb", "a\r\n\r\nb"},
      {"0x7F before LF and after CR", "a\x7F\nb\r\x7F" "c", "a\r\n\r\nb\r\n\r\nc"},
      {"LF first", "\nx", "\r\nx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MailRecord record;
    record.body.Assign(c.body);
    EXPECT_EQ(Written(record), std::string(kPlainHeader) + std::string(c.written));
  }
}

// Chunks are joined before encoding: "abc" and "d" give YWJjZA==, which is "abcd". The DATASIZE of
// 1 in the text has no effect, and no notice is printed. The picture added last is written first.
TEST(BodyPart, PlainTextWithPicturesIsARelatedEntity) {
  MailRecord record;
  record.date = 1;
  // A plain text names none of its pictures: they go out whole, as data.
  record.body.Assign("see <IMG SRC=\"a.gif\" ID=\"a\" DATASIZE=\"1\">\x7F");
  InlineImage& a = record.AddImage("a");
  a.chunks.push_back({3, "abc"});
  a.chunks.push_back({1, "d"});
  record.AddImage("b").chunks.push_back({2, "ef"});
  std::string console;
  const std::string b(kBoundary);
  EXPECT_EQ(Written(record, &console),
            "Content-Type: multipart/related;\r\n\ttype=\"text/plain\";\r\n\tboundary=\"" + b + "\"\r\n\r\n"
            "This is a multi-part message in MIME format.\r\n\r\n--" + b + "\r\n" + std::string(kPlainHeader) +
            "see <IMG SRC=\"a.gif\" ID=\"a\" DATASIZE=\"1\">\r\n"
            "\r\n--" + b + "\r\nContent-Type: application/octet-stream\r\nContent-Disposition: inline\r\n"
            "Content-Transfer-Encoding: base64\r\nContent-ID: <b@example.test>\r\n\r\nZWY=\r\n"
            "\r\n--" + b + "\r\nContent-Type: application/octet-stream\r\nContent-Disposition: inline\r\n"
            "Content-Transfer-Encoding: base64\r\nContent-ID: <a@example.test>\r\n\r\nYWJjZA==\r\n"
            "\r\n--" + b + "--\r\n");
  EXPECT_EQ(console, "");
}

// The "=" becomes =3D in quoted-printable, and a line end closes the text, which the plain form
// doesn't add.
TEST(BodyPart, HtmlWithoutPictures) {
  const std::string header =
      "Content-Type: text/html; charset=ISO-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
  MailRecord record;
  record.body.Assign("x<br>y\nz=");
  EXPECT_EQ(Written(record), header + "x<br>y\r\nz=3D\r\n");

  // A text that begins with a doctype keeps its line marks as stored.
  MailRecord doctype;
  doctype.body.Assign("<!doctype html><HTML>a\r\nb</HTML>");
  EXPECT_EQ(Written(doctype), header + "<!doctype html><HTML>a\r\nb</HTML>\r\n");
}

// 0x81 has no character in windows-1252, so it does not call for that charset as 0x80 does. The
// line end in the compared text makes sure nothing follows the charset name.
TEST(BodyPart, EachTextIsLabelledWithTheCharsetItNeeds) {
  struct Case {
    const char* name;
    std::string_view body;
    std::string_view contentType;
  };
  const std::vector<Case> cases = {
      {"plain, Latin-1 letters", "Gr\xFC\xDF" "e", "text/plain; charset=ISO-8859-1"},
      {"plain, euro sign", "5 \x80", "text/plain; charset=windows-1252"},
      {"plain, unassigned C1 byte", "a\x81", "text/plain; charset=ISO-8859-1"},
      {"HTML, dash and quotes", "<HTML>\x96 \x84ja\x93</HTML>", "text/html; charset=windows-1252"},
      {"HTML, Latin-1 letters", "<HTML>\xE9</HTML>", "text/html; charset=ISO-8859-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MailRecord record;
    record.body.Assign(c.body);
    EXPECT_TRUE(Written(record).starts_with("Content-Type: " + std::string(c.contentType) + "\r\n"));
  }
}

// References find pictures whatever the case of the ID: "A" gives picture "a" its name and
// image/gif. A rewritten tag is padded with blanks to its old length: the first has 37 characters
// before and after, 7 of them blanks. The second grows from 20 to 30 and gets none. The soft line
// break falls where the encoded line reaches 76 characters, its "=" included. Picture "c", which
// no reference names, goes out as plain data.
TEST(BodyPart, HtmlWithPicturesIsARelatedEntity) {
  MailRecord record;
  record.date = 1;
  record.mailId = 2;
  record.body.Assign("<HTML><IMG SRC=\"a.gif\" ID=\"A\" DATASIZE=\"3\"><IMG SRC=\"b\" ID=\"B\"></HTML>");
  record.AddImage("a").chunks.push_back({3, "abc"});
  record.AddImage("b").chunks.push_back({2, "de"});
  record.AddImage("c").chunks.push_back({1, "f"});  // named by no reference
  std::string console;
  const std::string b(kBoundary);
  EXPECT_EQ(Written(record, &console),
            "Content-Type: multipart/related;\r\n\ttype=\"text/html\";\r\n\tboundary=\"" + b + "\"\r\n\r\n"
            "This is a multi-part message in MIME format.\r\n\r\n--" + b + "\r\n"
            "Content-Type: text/html; charset=ISO-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
            "<HTML><IMG SRC=3D\"cid:A@example.test\"       ><IMG SRC=3D\"cid:B@example.test=\r\n\"></HTML>\r\n"
            "\r\n--" + b + "\r\nContent-Type: application/octet-stream\r\nContent-Disposition: inline\r\n"
            "Content-Transfer-Encoding: base64\r\nContent-ID: <c@example.test>\r\n\r\nZg==\r\n"
            "\r\n--" + b + "\r\nContent-Type: image/x-unknown;\r\n\tname=\"b\"\r\nContent-Disposition: inline\r\n"
            "Content-Transfer-Encoding: base64\r\nContent-ID: <b@example.test>\r\n\r\nZGU=\r\n"
            "\r\n--" + b + "\r\nContent-Type: image/gif;\r\n\tname=\"a.gif\"\r\nContent-Disposition: inline\r\n"
            "Content-Transfer-Encoding: base64\r\nContent-ID: <a@example.test>\r\n\r\nYWJj\r\n"
            "\r\n--" + b + "--\r\n");
  // Pictures without a declared size hold all their bytes, without notice.
  EXPECT_EQ(console, kImageSizeMissing + (kUnknownImageType + std::string("b\n")));

  // The text ends inside a tag, which makes the rewriting fail. The notice identifies the mail by
  // its date (1) and mail ID (2).
  MailRecord broken;
  broken.date = 1;
  broken.mailId = 2;
  broken.body.Assign("<HTML><IMG SRC=\"a.gif\"");
  broken.AddImage("a").chunks.push_back({1, "x"});
  Written(broken, &console);
  EXPECT_TRUE(console.starts_with(Format(kImageDataError, 1u, 2u))) << console;
}

// A later writing of a mail (embedded in a mail forwarding it) writes what
// the first one wrote, without its notices, and the record stays as it was
// decoded. A rewriting that fails runs again at every writing, over the text
// the earlier ones left, and says so each time.
TEST(BodyPart, LaterWritingsOfOneMail) {
  MailRecord record;
  record.date = 1;
  record.mailId = 2;
  record.body.Assign("<HTML>a\r\n<IMG SRC=\"a.gif\" ID=\"a\"></HTML>");
  record.AddImage("a").chunks.push_back({1, "x"});
  const MailRecord stored = record;
  // One sink takes the notices of both later writings, so finding it empty at the end covers the
  // two together.
  StringSink first, later;
  // The second argument is the number of writings that came before, so 0 is the first, which alone
  // reports the missing size.
  const PreparedBody once = PrepareBody(record, 0, first, kDomain);
  EXPECT_EQ(once.content.text, "<HTML>a<br>\r\n<IMG SRC=\"cid:a@example.test\"></HTML>");
  EXPECT_EQ(first.Text(), kImageSizeMissing);
  for (const int earlier : {1, 2}) {
    const PreparedBody again = PrepareBody(record, earlier, later, kDomain);
    EXPECT_EQ(again.content.text, once.content.text);
    // Has to hold before the first image is read.
    ASSERT_EQ(again.content.images.size(), 1u);
    EXPECT_EQ(again.content.images[0].contentType, once.content.images[0].contentType);
  }
  EXPECT_EQ(later.Text(), "");
  EXPECT_EQ(record.body.text, stored.body.text);

  MailRecord broken;
  broken.date = 1;
  broken.mailId = 2;
  // Only the second tag is cut off; the first is still rewritten, and its text is what differs
  // between the walks.
  broken.body.Assign("<HTML><IMG A  SRC=\"a.gif\" ID=\"a\"><IMG SRC=\"b\"");
  broken.AddImage("a").chunks.push_back({1, "x"});
  const std::string error = Format(kImageDataError, 1u, 2u);
  std::vector<std::string> texts;
  // With n earlier writings the text has been through n + 1 walks. The first tag keeps its 27
  // characters each time; only the place of the spare blank changes, from before SRC to before ">"
  // and back.
  for (const int earlier : {0, 1, 2}) {
    // A new sink in each round, so an error reported earlier can't satisfy the check.
    StringSink console;
    // A domain that leaves one blank of padding in the rewritten tag.
    texts.push_back(PrepareBody(broken, earlier, console, "ab.com").content.text);
    EXPECT_TRUE(console.Text().ends_with(error)) << console.Text();
  }
  // The rewritten tag's padding reads as one more attribute at the second
  // walk, and as blanks again at the third.
  EXPECT_EQ(texts[0], "<HTML><IMG A SRC=\"cid:a@ab.com\" ><IMG SRC=\"b\"");
  EXPECT_EQ(texts[1], "<HTML><IMG A  SRC=\"cid:a@ab.com\"><IMG SRC=\"b\"");
  EXPECT_EQ(texts[2], texts[0]);
}

}  // namespace
}  // namespace filcabex
