// Writes the seed corpora of the fuzz targets:
//
//   make_fuzz_corpus <repo>/fuzz/corpus
//
// Each target gets a directory of its own (conversion, quoted_printable,
// base64, header_encoding, body_rewrite) with files named "seed-...". The
// stores are made with the test suite's builder: the sample store, stores
// with every kind of item, records of several chunks, inline pictures,
// forwarded mails and damaged containers, so that the fuzzer starts from
// every corner of the format instead of finding the magic by chance.
// Existing files of the same name are replaced; others are left alone.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/pfc_builder.h"
#include "support/sample_store.h"

namespace {

using namespace filcabex::pfc;

// A one-pixel GIF picture.
const std::string kDot(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
    "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;",
    43);

std::string DataBlock(std::string_view id, std::string_view bytes) {
  return "<DATA ID=\"" + std::string(id) + "\" SIZE=\"" + std::to_string(bytes.size()) + "\">" +
         std::string(bytes) + "</DATA>";
}

std::string EveryItemStore() {
  Store store;
  store.mailboxName = "Every Item";
  // A received mail with every type code and every field the decoder knows.
  store.records.push_back(Mail({
      Uint16(2, 0x0100),  // version
      Int32(19, 0),       // time base 1970
      SendTime(1046784243),
      Byte(30, 7),
      TwoBytes(31, "ab"),
      TwoBytes(12, "xx"),  // a body kind of two bytes: skipped
      TwoBytes(13, "yy"),  // a body of two bytes: skipped
      Int32(40, 5),
      Text(5, 1, "short message"),
      Text(5, 5, "03.03.03 14:24:03"),
      From("J\xF6rg M\xFCller <joerg@example.org>"),
      To("anna@example.org, Bob (the boss) <bob@example.org>\r\n\tclara@example.org"),
      Text(5, 8, "cc@example.org"),
      Text(5, 9, "bcc@example.org"),
      Subject("   Gr\xFC\xDF" "e =?iso-8859-1?Q?x?="),
      Text(5, 16, "reply@example.org"),
      Text(5, 17, "orig@example.org"),
      SentFrom("conflict@example.org"),
      Text(5, 50, "unknown text field"),
      Text(8, 11, "raw sender bytes"),
      Text(8, 60, std::string("raw\0bytes", 9)),
      Text(9, 15, "C:\\Docs\\a.doc"),
      Text(9, 16, "C:\\Saved\\a.doc"),
      Text(9, 70, "named text"),
      Text(7, 80, "body text of another field"),
      BodyKind(1),
      Body(std::string(14, 'n') + "C:\\Path\\note.txt"),
      BodyKind(275),
      Body("C:\\Saved\\file.doc"),
      Uint16(12, 999),
      BodyKind(0),
      Body("Text\x7Fwith\x7F" "marks"),
      Raw(90, 6, "unknown type code ends the chunk"),
  }));
  // A sent mail, seconds since 1980, and a day count in a version-1 record.
  store.records.push_back(Mail({
      Int32(19, 1),
      SendTime(700000000),
      SentFrom("anna@example.org"),
      To("bob@example.org"),
      Subject("Out"),
      BodyKind(272),
      Body("<HTML>one<BR>two\r\nthree</HTML>"),
  }));
  store.records.push_back(Mail({
      Uint16(2, 1),
      SendTime(37685),
      Text(5, 5, "31.12.99 23:59:59"),
      To(",,\r\n"),
      BodyKind(276),
      Body("<!DOCTYPE HTML><PRE>kept\x7F</PRE>"),
  }));
  return store.Build();
}

std::string MultiChunkStore() {
  Store store;
  store.mailboxName = "Chunks";
  Record three;
  three.chunks.push_back(Chunk({SendTime(1046784243), From("a@example.org"), Subject("Three chunks")}));
  Chunk second({BodyKind(0), Body("<HTML>part one, ")});
  second.padding = std::string("\0\0\0\0", 4);
  three.chunks.push_back(second);
  three.chunks.push_back(Chunk({Body("part two<PRE>\r\n</PRE></HTML>")}));
  store.records.push_back(three);

  // The second chunk has a wrong start mark: the record ends after one.
  Record badStart;
  badStart.chunks.push_back(Chunk({To("b@example.org"), Subject("Bad second chunk")}));
  Chunk wrong({Subject("never read")});
  wrong.start = "AOLX";
  badStart.chunks.push_back(wrong);
  store.records.push_back(badStart);

  // A chunk length that claims less than its items, and one that claims more.
  Record lengths;
  Chunk shortChunk({To("c@example.org"), Subject("Short chunk length")});
  shortChunk.length = 20;
  lengths.chunks.push_back(shortChunk);
  Chunk longChunk({Subject("Long chunk length")});
  longChunk.length = 400;
  lengths.chunks.push_back(longChunk);
  store.records.push_back(lengths);

  // The follow-up mark is missing.
  Record noFollowUp;
  Chunk open({To("d@example.org"), Subject("No follow-up")});
  open.followUp = "XXXX";
  noFollowUp.chunks.push_back(open);
  noFollowUp.chunks.push_back(Chunk({Subject("unreached")}));
  store.records.push_back(noFollowUp);
  return store.Build();
}

std::string InlineImageStore() {
  Store store;
  store.mailboxName = "Pictures";
  const std::string jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
  store.records.push_back(Mail({
      SendTime(1046870643),
      From("Bob <bob@example.org>"),
      To("anna@example.org"),
      Subject("Pictures"),
      BodyKind(0),
      Body("<HTML><BODY BGCOLOR=\"#ffffff\" SRC=\"bg.jpg\" BACKGROUND=\"old.jpg\" ID=\"bg\" DATASIZE=\"11\">\r\n"
           "<IMG SRC=\"dot.gif\" ID=\"dot1\" DATASIZE=\"43\" WIDTH=1 HEIGHT=1>"
           "<IMG SRC=\"b.bmp\" ID=\"B2\" DATASIZE=\"6\"><IMG SRC=\"c.art\" ID=\"c3\">"
           "<IMG SRC=\"\" ID=\"u4\" DATASIZE=\"-5\"><IMG SRC=\"plain.png\" ALT=\"x\">  </BODY></HTML>"),
      Body("<BINARY>" + DataBlock("dot1", kDot.substr(0, 20)) + DataBlock("DOT1", kDot.substr(20)) +
           "</BINARY> between <binary>" + DataBlock("bg", jpeg) + DataBlock("b2", "BMbmbm") +
           DataBlock("c3", "art") + DataBlock("u4", "?") + "</binary>"),
      Body("<BINARY><DATA ID=\"bad\" SIZE=\"999\">short</DATA></BINARY>"),
  }));
  // A picture tag with no end: the rewrite stops there.
  store.records.push_back(Mail({
      SendTime(1046870700),
      From("c@example.org"),
      Subject("Open tag"),
      BodyKind(0),
      Body("<HTML><IMG SRC=\"x.gif\" ID=\"x\" DATASIZE=\"3\"></HTML><IMG SRC=\"y.gif\" ID=\"x\""),
      Body("<BINARY>" + DataBlock("x", "abc") + "</BINARY>"),
  }));
  return store.Build();
}

std::string ForwardingStore() {
  Store store;
  store.mailboxName = "Forwards";
  const auto mail = [](std::int32_t id, std::int32_t forwarded, std::string_view subject) {
    std::vector<Item> items = {SendTime(1047100000 + id), From("x@example.org"), Subject(subject),
                               BodyKind(0), Body("<HTML>Text of " + std::string(subject) + "</HTML>")};
    if (id != 0) items.push_back(MailId(id));
    if (forwarded != 0) items.push_back(ForwardedId(forwarded));
    return Mail(items);
  };
  store.records.push_back(mail(1, 0, "first"));
  store.records.push_back(mail(2, 1, "forwards first"));
  store.records.push_back(mail(0, 2, "forwards the forward"));
  store.records.push_back(mail(5, 5, "forwards itself"));
  store.records.push_back(mail(0, 99, "forwards a missing mail"));
  store.records.push_back(mail(7, 8, "circle a"));
  store.records.push_back(mail(8, 7, "circle b"));
  store.records.push_back(mail(1, 0, "same id again"));
  return store.Build();
}

// Mails whose ids come before their text, with and without headers, and
// one that gives its id back after its text.
std::string IdsFirstStore() {
  Store store;
  store.mailboxName = "Ids first";
  const std::string picture = "<BINARY>" + DataBlock("p", "pic") + "</BINARY>";
  store.records.push_back(Mail({SendTime(1047200001), MailId(1), Subject("kept"), BodyKind(0),
                                Body("<HTML><IMG SRC=\"p.gif\" ID=\"p\"></HTML>"), Body(picture)}));
  store.records.push_back(Mail({SendTime(1047200002), ForwardedId(1), BodyKind(0), Body("no header")}));
  store.records.push_back(Mail({SendTime(1047200003), From("a@example.org"), BodyKind(0), Body("before"),
                                MailId(3), Body("after"), MailId(0)}));
  store.records.push_back(Mail({SendTime(1047200004), MailId(4), BodyKind(0), Body("then"), To("b@example.org")}));
  return store.Build();
}

std::string DamagedStore() {
  Store store;
  store.mailboxName = "../Da/ma\\ged:*?";
  Record badSignature = Mail({Subject("bad signature")});
  badSignature.signature = std::string("RS\x01\x00", 4);
  store.records.push_back(badSignature);
  Record absent;
  absent.absent = true;
  store.records.push_back(absent);
  Record beyond = Mail({Subject("offset beyond the file")});
  beyond.offset = 0x7FFFFFF0;
  store.records.push_back(beyond);
  Record negative = Mail({Subject("negative offset")});
  negative.offset = -8;
  store.records.push_back(negative);
  Record gap = Mail({To("a@example.org"), Text(5, 10, "negative length", 0, -1)});
  gap.gapBefore = "unused bytes between records";
  store.records.push_back(gap);
  store.records.push_back(Mail({To("b@example.org"), Text(5, 10, "too long", 0, 0x7FFFFFFF)}));
  Record nonMail;
  nonMail.data = "INDX" + std::string(12, '\x01');
  store.records.push_back(nonMail);
  Record hugeSize = Mail({To("c@example.org"), Subject("record size beyond the file")});
  hugeSize.size = 0x7FFFFF00;
  store.records.push_back(hugeSize);
  // The last record is cut off inside a value.
  Record cut = Mail({To("d@example.org"), Subject("cut off inside this subject")});
  store.records.push_back(cut);
  store.itemCount = 100000;
  std::string bytes = store.Build();
  bytes.resize(bytes.size() - 12);
  return bytes;
}

std::string NoNameStore() {
  Store store;  // no mailbox name: the store's own name is used
  store.records.push_back(Mail({SendTime(0), Subject("no time")}));
  store.records.push_back(Mail({SendTime(-1), To("x@example.org")}));
  store.records.push_back(Mail({Text(5, 5, "bogus date"), To("y@example.org"), BodyKind(0), Body("")}));
  store.trailing = "trailing bytes";
  return store.Build();
}

std::string TinyTocStore() {
  Store store;
  store.mailboxName = "Tiny";
  store.itemCount = -3;
  return store.Build();
}

// Values at the ends of their ranges: sizes and counts that claim more than
// the file holds, or less than nothing, and times at the edges.
std::string ExtremeValueStore() {
  Store store;
  store.mailboxName = std::string("Ex\x01tr\xE9me\x7F");
  store.records.push_back(Mail({
      Uint16(2, 0xFFFF),
      Int32(19, 1),
      SendTime(INT32_MIN),
      SendTime(65535),
      SendTime(INT32_MAX),
      Text(5, 5, "99.99.99 99:99:99"),
      From("a@example.org"),
      BodyKind(0),
      Body("<HTML><IMG SRC=\"a.gif\" ID=\"a\" DATASIZE=\"-2147483649\"><IMG SRC=\"b.jpg\" ID=\"b\" "
           "DATASIZE=\"99999999999999999999\"><IMG SRC=\"c.bmp\" ID=\"c\" DATASIZE=\" +3\"></HTML>"),
      Body("<BINARY>" + DataBlock("a", "aaaa") + DataBlock("b", "bb") + DataBlock("c", "c") +
           "<DATA ID=\"c\" SIZE=\"+2\">cc</DATA><DATA ID=\"c\" SIZE=\"2147483648\">c</DATA></BINARY>"),
  }));
  // A plain mail that carries a picture all the same.
  store.records.push_back(Mail({
      SendTime(1046784243),
      To("b@example.org"),
      BodyKind(0),
      Body("plain text <IMG SRC=\"p.gif\" ID=\"p\" DATASIZE=\"1\">"),
      Body("<BINARY>" + DataBlock("p", "p") + "</BINARY>"),
  }));
  // A value that takes almost all of the file.
  store.records.push_back(Mail({Subject(std::string(3000, 's'))}));
  return store.Build();
}

// An intact store whose mailbox name reads like a part of the summary.
std::string SummaryNameStore() {
  Store store;
  store.mailboxName = "Box; 3 records damaged; the table of contents is cut short";
  store.records.push_back(Mail({SendTime(1046784243), Subject("whole"), BodyKind(0), Body("intact\r\n")}));
  return store.Build();
}

struct Seed {
  std::string name;
  std::string bytes;
};

const std::string kHtml =
    "<HTML><BODY BGCOLOR=\"#ffffff\" SRC=\"bg.jpg\" ID=\"a\" DATASIZE=\"1\">Look:\r\n"
    "<IMG SRC=\"dot.gif\" ID=\"dot1\" DATASIZE=\"5\" WIDTH=1 HEIGHT=1>\r\n<img src=\"p.jpg\" ID=\"Pic\">"
    "<PRE>pre\x7Ftext\n\r</pre><BR>Bob</BODY></HTML>";

std::vector<std::pair<std::string, std::vector<Seed>>> Corpora() {
  const std::string longLine(80, 'a');
  return {
      {"conversion",
       {{"sample.pfc", filcabex::SampleStore()},
        {"every-item.pfc", EveryItemStore()},
        {"multi-chunk.pfc", MultiChunkStore()},
        {"inline-images.pfc", InlineImageStore()},
        {"forwarding.pfc", ForwardingStore()},
        {"ids-first.pfc", IdsFirstStore()},
        {"damaged.pfc", DamagedStore()},
        {"no-name.pfc", NoNameStore()},
        {"tiny-toc.pfc", TinyTocStore()},
        {"extreme-values.pfc", ExtremeValueStore()},
        {"summary-name.pfc", SummaryNameStore()}}},
      {"quoted_printable",
       {{"html", kHtml},
        {"breaks", longLine + " \r\n" + longLine + " \r" + longLine + " \n" + longLine + " \t" + longLine},
        {"forced", std::string(200, 'a') + "==" + std::string(150, '\xE9') + "\r\n"},
        {"marks", "a\r\n\r\nb\n\rc\rd  \n\te=\x7F"}}},
      {"base64",
       {{"dot", kDot}, {"line", std::string(57, '\x80')}, {"block", std::string(741, 'z')}, {"one", "x"}}},
      {"header_encoding",
       {{"names", "J\xF6rg M\xFCller <joerg@example.org>\nBob (the \"boss\") <bob@example.org>\r\n\tc@x"},
        {"encoded", "=?iso-8859-1?Q?J=F6rg?= <j@example.org>\r\n\r\nb\t\tc\xE9"},
        {"specials", "a_b (c) <d>, [e] {f}? = \x7F\x01"},
        {"windows", "\x84Z\x93 \x96 " + std::string(70, '\xE9') + " <z@example.org>\nClara (Office) <c@x>\n\x80\x81"},
        {"kept-names", "=?x?Q?a?= (b) <a@x>\nDr. [IT]: \"x\" <d@x>\t\"a\\\"\" <q@x>"}}},
      {"body_rewrite",
       {{"short-domain", std::string(1, '\0') + kHtml},
        {"long-domain", std::string(1, '\1') + kHtml},
        {"plain", std::string(1, '\0') + "Hallo\x7F\x7Fwelt\r\nend"},
        {"doctype", std::string(1, '\1') +
                        "<HTML>a\r\nb</HTML><!DOCTYPE HTML><PRE>\x7F</PRE><HTML>c\rd<IMG SRC=\"x.bmp\" "
                        "ID=\"a\" DATASIZE=\"1\">"}}},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("make_fuzz_corpus CORPUS-DIRECTORY\n", stderr);
    return 2;
  }
  const std::filesystem::path root(argv[1]);
  for (const auto& [target, seeds] : Corpora()) {
    const std::filesystem::path directory = root / target;
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    for (const Seed& seed : seeds) {
      const std::filesystem::path path = directory / ("seed-" + seed.name);
      std::ofstream out(path, std::ios::binary);
      out.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
      out.close();
      if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        return 1;
      }
    }
  }
  return 0;
}
