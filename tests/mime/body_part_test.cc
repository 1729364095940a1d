#include "mime/body_part.h"

#include <gtest/gtest.h>

namespace filcabex {
namespace {

constexpr std::string_view kDomain = "example.test";
constexpr std::string_view kBoundary = "----=_NextPart_00000001@example.test";

std::string Written(MailRecord& record, std::string* console = nullptr) {
  StringSink out;
  StringSink messages;
  WriteBodyPart(record, out, kBoundary, messages, kDomain);
  if (console != nullptr) *console = messages.Text();
  return out.Text();
}

TEST(BodyPartReassembly, ChunksAgainstTheDeclaredSize) {
  struct Case {
    std::vector<std::string> chunks;
    std::int32_t declared;
    std::string bytes;
    std::string message;  // empty: none
  };
  const std::vector<Case> cases = {
      {{"abc", "defg"}, 7, "abcdefg", ""},
      {{"abc", "defg"}, 10, "abcdefg", "7 von 10"},
      {{"abc", "defg", "hijkl"}, 5, std::string("abc\0\0", 5), "7 von 5"},
      {{"abc"}, 0, "", "3 von 0"},
      {{"abc"}, -4, "", "3 von 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declared);
    InlineImage image;
    image.id.Assign("img");
    image.declaredSize = c.declared;
    for (const std::string& chunk : c.chunks) {
      image.chunks.push_back({static_cast<std::int32_t>(chunk.size()), chunk});
    }
    StringSink console;
    EXPECT_EQ(ReassembleImage(image, 0x1234, console), c.bytes);
    EXPECT_EQ(console.Text(),
              c.message.empty()
                  ? ""
                  : "Inlinedaten korrupt: " + c.message +
                        " Bytes vorhanden. IMG-ID: img, Time:0x00001234\n");
  }
}

TEST(BodyPart, PlainText) {
  MailRecord record;
  record.body.Assign("a\x7F" "b\n<!DOCTYPE HTML>");
  record.AddImage("lost").chunks.push_back({1, "x"});  // a plain text has no place for it
  EXPECT_EQ(Written(record),
            "Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
            "a\r\nb\n<!DOCTYPE HTML>");
}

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
  EXPECT_FALSE(doctype.body.converted);
}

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
            "Content-Type: multipart/related;\r\n\tboundary=\"" + b + "\"\r\n\r\n"
            "This is a multi-part message in MIME format.\r\n\r\n--" + b + "\r\n"
            "Content-Type: text/html; charset=ISO-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
            "<HTML><IMG SRC=3D\"cid:A@example.test\"       ><IMG SRC=3D\"cid:B@example.test\"></HTML>\r\n"
            "\r\n--" + b + "\r\nContent-Type: application/octet-stream\r\nContent-Disposition: inline\r\n"
            "Content-Transfer-Encoding: base64\r\nContent-ID: <c@example.test>\r\n\r\n"
            "\r\n--" + b + "\r\nContent-Type: image/x-unknown;\r\n\tname=\"b\"\r\nContent-Disposition: inline\r\n"
            "Content-Transfer-Encoding: base64\r\nContent-ID: <b@example.test>\r\n\r\n"
            "\r\n--" + b + "\r\nContent-Type: image/gif;\r\n\tname=\"a.gif\"\r\nContent-Disposition: inline\r\n"
            "Content-Transfer-Encoding: base64\r\nContent-ID: <a@example.test>\r\n\r\nYWJj\r\n"
            "\r\n--" + b + "--\r\n");
  EXPECT_EQ(console,
            "Inlinesize fehlt.\n\nUnbekannter Inline-Image-Typ: b\n"
            "Inlinedaten korrupt: 1 von 0 Bytes vorhanden. IMG-ID: c, Time:0x00000001\n"
            "Inlinedaten korrupt: 2 von 0 Bytes vorhanden. IMG-ID: b, Time:0x00000001\n");

  MailRecord broken;
  broken.date = 1;
  broken.mailId = 2;
  broken.body.Assign("<HTML><IMG SRC=\"a.gif\"");
  broken.AddImage("a").chunks.push_back({1, "x"});
  Written(broken, &console);
  EXPECT_EQ(console.rfind("Fehler bei Inlinedaten: Time=0x00000001, ID=0x00000002\n", 0), 0u) << console;
}

}  // namespace
}  // namespace filcabex
