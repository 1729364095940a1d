/*
 * Runs RewriteInlineReferences over short HTML mail texts and compares what it leaves behind with
 * expected values: the text, the console notices and the description of each listed image.
 * RecordWith builds the input, Rewrite picks the call for a domain, and ExpectImages checks the
 * images. A table of single tags pins the attribute rules under three domains; the later tests
 * cover how tags affect each other, what a failed walk keeps, repeated calls and large input. The
 * rewriting changes its record in place, so each table round needs a fresh one, while the
 * repeated-call tests reuse theirs on purpose.
 */
#include "render/inline_references.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/console_messages.h"

namespace filcabex {
namespace {

// declaredSize of an image that no tag has touched.
constexpr std::int32_t kUntouched = -12345;
// With this domain of 33 characters even a one-letter id grows a plain tag: SRC="a.gif" ID="z"
// DATASIZE="3" has 31 characters, and its replacement SRC="cid:z@" plus domain and closing quote
// has 45.
constexpr std::string_view kLongDomain = "a-rather-long-mail-domain.example";

// A short domain lets every rewritten reference fit into the old area; the
// long one makes the text grow; the build's own domain is either.
const std::vector<std::string_view>& Domains() {
  // The views own no characters, so an entry added here must point to storage that lasts as long
  // as the static vector, as a string literal does.
  static const std::vector<std::string_view> domains = {"x.y", ContentIdDomain, kLongDomain};
  return domains;
}

// The notice of a picture file name of unknown type.
std::string UnknownType(std::string_view fileName) {
  // The line break belongs to the expected text, because the tests compare the console output as a
  // whole.
  return kUnknownImageType + std::string(fileName) + "\n";
}

// A mail with pictures and the text of its body being rewritten.
struct Rewriting {
  MailRecord mail;
  // body.images runs parallel to the images of the mail: the position that mail.ImageIndex gives
  // for an id is also the position of its description here.
  ReferencedText body;

  // Finds the description through the mail's index. at() throws when the index is past the end, so
  // a test that is unsure of an id has to check the index first, as ExpectImages does.
  ImageDescription& Image(std::string_view id) { return body.images.at(mail.ImageIndex(id)); }
};

// Builds the state before a walk: the text stands both in the mail and in the body to be
// rewritten, and the mail knows the given images in the given order.
Rewriting RecordWith(std::string_view body, const std::vector<std::string>& imageIds) {
  Rewriting record;
  record.mail.body.Assign(body);
  record.body.text = record.mail.body.text;
  for (const std::string& id : imageIds) record.mail.AddImage(id);
  // One description for each id keeps both lists the same length. The starting size differs from
  // 0, which the rewriting stores for a missing size, so "set to 0" and "never set" can be told
  // apart.
  record.body.images.assign(imageIds.size(), ImageDescription{kUntouched, std::nullopt});
  return record;
}

// Passes on the result of the walk: true when it got to the end of the text, false when it met a
// tag without its ">". Domains are compared by content, so an equal string from elsewhere also
// takes the default argument.
bool Rewrite(Rewriting& record, ByteSink& console, std::string_view domain) {
  // The build's own domain goes through the default argument.
  return domain == ContentIdDomain ? RewriteInlineReferences(record.body, record.mail, console)
                                   : RewriteInlineReferences(record.body, record.mail, console, domain);
}

// "{D}" in a pattern stands for the domain.
std::string WithDomain(std::string_view pattern, std::string_view domain) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Near the end substr gives fewer than three characters instead of failing, so a cut-off "{D"
    // is copied as it is.
    if (pattern.substr(i, 3) == "{D}") {
      out.append(domain);
      i += 2;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

struct ImageExpectation {
  std::string id;
  // kUntouched means that no tag may have written to the image; 0 stands for a size that was
  // missing, negative or without digits.
  std::int32_t declaredSize;
  std::string contentType;  // empty: none assigned
};

// Checks just the images listed; one that a test leaves out may have changed without a failure
// here.
void ExpectImages(Rewriting& record, const std::vector<ImageExpectation>& images) {
  for (const ImageExpectation& expected : images) {
    SCOPED_TRACE("image " + expected.id);
    // Stops before Image() would throw for an unknown id. A failed ASSERT leaves this helper only,
    // so the calling test goes on with its next statement.
    ASSERT_LT(record.mail.ImageIndex(expected.id), record.body.images.size());
    const ImageDescription& image = record.Image(expected.id);
    EXPECT_EQ(image.declaredSize, expected.declaredSize);
    EXPECT_EQ(image.contentType.value_or(""), expected.contentType);
    // value_or above makes an assigned empty type look like none; this check tells the two apart.
    EXPECT_EQ(image.contentType.has_value(), !expected.contentType.empty());
  }
}

// One tag: the text is `before`, the old attribute area and `after` (which
// starts at the ">"). The expected text has the new area in place of the
// old one, padded with blanks up to the old area's length.
struct TagCase {
  std::string name;
  // Ends with the blank for "<IMG " but without it for "<BODY", so the old and new areas of a body
  // tag begin with that blank themselves.
  std::string before;
  std::string oldArea;
  std::string after;
  // Written without the padding and with "{D}" for the domain. A blank at its end counts when the
  // new area is longer than the old one: WIDTH=10 HEIGHT=20 grows from 18 to 19 characters that
  // way.
  std::string newArea;
  std::vector<std::string> imageIds;
  // The whole console output, so an empty string demands that the tag causes no notice.
  std::string console;
  std::vector<ImageExpectation> images;
};

const std::vector<TagCase>& TagCases() {
  // The cases fix these rules: kept attributes come first, each followed by a blank, and the
  // picture reference comes last. SRC and ID count in capitals only, DATASIZE in any case. A
  // reference by id needs a file name attribute as well, though its value may be empty. An img tag
  // writes its result as SRC, a body tag as BACKGROUND, and an old BACKGROUND of a body tag is
  // dropped.
  static const std::vector<TagCase> cases = {
      {"img reference", "<IMG ", R"(SRC="a.jpg" ID="i1" DATASIZE="120" WIDTH=10)", ">t",
       R"(WIDTH=10 SRC="cid:i1@{D}")", {"I1"}, "",
       {{"I1", 120, "image/jpeg;\r\n\tname=\"a.jpg\""}}},
      {"body reference", "<BODY",
       R"( BGCOLOR="#ffffff" BACKGROUND="x" SRC="bg.gif" ID="b1" DATASIZE="300")", ">",
       R"( BGCOLOR="#ffffff" BACKGROUND="cid:b1@{D}")", {"b1"}, "",
       {{"b1", 300, "image/gif;\r\n\tname=\"bg.gif\""}}},
      {"file name only, same length", "<IMG ", R"(SRC="p.gif" BORDER=0)", ">rest",
       R"(BORDER=0 SRC="p.gif")", {}, "", {}},
      {"other attributes only, one longer", "<IMG ", "WIDTH=10 HEIGHT=20", ">rest",
       "WIDTH=10 HEIGHT=20 ", {}, "", {}},
      {"empty file name", "<IMG ", R"(SRC="" ID="q" DATASIZE="5")", ">", R"(SRC="cid:q@{D}")",
       {"q"}, UnknownType("unknown"),
       {{"q", 5, "image/x-unknown;\r\n\tname=\"unknown\""}}},
      {"missing size", "<IMG ", R"(SRC="a.bmp" ID="z")", ">x", R"(SRC="cid:z@{D}")", {"z"},
       kImageSizeMissing, {{"z", 0, "image/bmp;\r\n\tname=\"a.bmp\""}}},
      {"lower-case src and id are other attributes", "<img ",
       R"(src="b.art" id="y" DATASIZE="9")", ">", R"(src="b.art" id="y" )", {"y"}, "",
       {{"y", kUntouched, ""}}},
      {"no file name", "<IMG ", R"(ID="z" DATASIZE="5" WIDTH=3)", ">", "WIDTH=3 ", {"z"}, "",
       {{"z", kUntouched, ""}}},
      {"body background without file name", "<BODY", R"( BACKGROUND="bg.gif")", ">", "", {}, "",
       {}},
      {"blanks and quoted blanks", "<IMG ",
       R"(  SRC="a.gif"   ID="z"  DATASIZE="12" ALT="a  b" )", ">x",
       R"(ALT="a b"  SRC="cid:z@{D}")", {"z"}, "", {{"z", 12, "image/gif;\r\n\tname=\"a.gif\""}}},
      {"last extension counts", "<IMG ", R"(SRC="a.b.c.Gif" ID="g" DATASIZE="1")", ">",
       R"(SRC="cid:g@{D}")", {"g"}, "", {{"g", 1, "image/gif;\r\n\tname=\"a.b.c.Gif\""}}},
      {"unknown extension", "<IMG ", R"(SRC="w.tif" ID="w" DATASIZE="1")", ">",
       R"(SRC="cid:w@{D}")", {"w"}, UnknownType("w.tif"),
       {{"w", 1, "image/x-unknown;\r\n\tname=\"w.tif\""}}},
      {"png", "<IMG ", R"(SRC="w.PNG" ID="w" DATASIZE="1")", ">", R"(SRC="cid:w@{D}")", {"w"}, "",
       {{"w", 1, "image/png;\r\n\tname=\"w.PNG\""}}},
      {"jpeg", "<IMG ", R"(SRC="w.jpeg" ID="w" DATASIZE="1")", ">", R"(SRC="cid:w@{D}")", {"w"},
       "", {{"w", 1, "image/jpeg;\r\n\tname=\"w.jpeg\""}}},
      {"no extension", "<IMG ", R"(SRC="pic" ID="w" DATASIZE="1")", ">", R"(SRC="cid:w@{D}")",
       {"w"}, UnknownType("pic"),
       {{"w", 1, "image/x-unknown;\r\n\tname=\"pic\""}}},
      {"empty img area", "<IMG ", "", ">", "", {}, "", {}},
      {"blank body area", "<BODY", " ", ">", " ", {}, "", {}},
      {"body file name only", "<BODY", R"( SRC="bg.gif")", ">x", R"( BACKGROUND="bg.gif")", {},
       "", {}},
      {"body missing size", "<BODY", R"( SRC="bg.art" ID="b")", ">",
       R"( BACKGROUND="cid:b@{D}")", {"b"}, kBackgroundSizeMissing,
       {{"b", 0, "image/x-art;\r\n\tname=\"bg.art\""}}},
      {"empty id is no id", "<IMG ", R"(SRC="a.gif" ID="" DATASIZE="4")", ">", R"(SRC="a.gif")",
       {}, "", {}},
      {"last of a repeated attribute counts", "<IMG ",
       R"(SRC="a.gif" SRC="b.jpg" ID="x" ID="z" DATASIZE="1" DATASIZE="7")", ">",
       R"(SRC="cid:z@{D}")", {"x", "z"}, "",
       {{"x", kUntouched, ""}, {"z", 7, "image/jpeg;\r\n\tname=\"b.jpg\""}}},
      {"tab is no separator", "<IMG ", "SRC=\"a.gif\"\tID=\"z\"", ">", "\tID=\"z\" SRC=\"a.gif\"",
       {"z"}, "", {{"z", kUntouched, ""}}},
      {"id running to the end of the area", "<IMG ", R"(SRC="a.gif" ID="z)", ">",
       R"(SRC="cid:z@{D}")", {"z"}, kImageSizeMissing,
       {{"z", 0, "image/gif;\r\n\tname=\"a.gif\""}}},
      {"8-bit file name in the extended form", "<IMG ", "SRC=\"Gr\xFC\xDF" "e.jpg\" ID=\"u\" DATASIZE=\"2\"",
       ">", R"(SRC="cid:u@{D}")", {"u"}, "",
       {{"u", 2, "image/jpeg;\r\n\tname*=iso-8859-1''Gr%FC%DFe.jpg;\r\n\tname=\"=?iso-8859-1?Q?Gr=FC=DFe=2Ejpg?=\""}}},
      {"file name with a euro sign", "<IMG ", "SRC=\"5\x80.gif\" ID=\"u\" DATASIZE=\"2\"", ">",
       R"(SRC="cid:u@{D}")", {"u"}, "",
       {{"u", 2, "image/gif;\r\n\tname*=windows-1252''5%80.gif;\r\n\tname=\"=?windows-1252?Q?5=80=2Egif?=\""}}},
      {"tab in a file name", "<IMG ", "SRC=\"a\tb.gif\" ID=\"u\" DATASIZE=\"2\"", ">",
       R"(SRC="cid:u@{D}")", {"u"}, "", {{"u", 2, "image/gif;\r\n\tname*=iso-8859-1''a%09b.gif;\r\n\tname=\"=?iso-8859-1?Q?a=09b=2Egif?=\""}}},
      {"backslash in a file name", "<IMG ", "SRC=\"C:\\pics\\a~1.gif\" ID=\"u\" DATASIZE=\"2\"", ">",
       R"(SRC="cid:u@{D}")", {"u"}, "",
       {{"u", 2, "image/gif;\r\n\tname*=iso-8859-1''C%3A%5Cpics%5Ca~1.gif;\r\n\tname=\"=?iso-8859-1?Q?C=3A=5Cpics=5Ca=7E1=2Egif?=\""}}},
      {"background is an other attribute in img", "<IMG ", R"(BACKGROUND="x" SRC="a.gif")", ">",
       R"(BACKGROUND="x" SRC="a.gif")", {}, "", {}},
      {"size with blanks, sign and trailing text, any case", "<IMG ",
       R"(SRC="a.gif" ID="z" datasize=" +7x")", ">", R"(SRC="cid:z@{D}")", {"z"}, "",
       {{"z", 7, "image/gif;\r\n\tname=\"a.gif\""}}},
      {"negative size counts as missing", "<IMG ", R"(SRC="a.gif" ID="z" DATASIZE="-3")", ">",
       R"(SRC="cid:z@{D}")", {"z"}, kImageSizeMissing, {{"z", 0, "image/gif;\r\n\tname=\"a.gif\""}}},
      {"size above the range", "<IMG ", R"(SRC="a.gif" ID="z" DATASIZE="99999999999")", ">",
       R"(SRC="cid:z@{D}")", {"z"}, "",
       {{"z", std::numeric_limits<std::int32_t>::max(), "image/gif;\r\n\tname=\"a.gif\""}}},
      {"size below the range", "<IMG ", R"(SRC="a.gif" ID="z" DATASIZE="-99999999999")", ">",
       R"(SRC="cid:z@{D}")", {"z"}, kImageSizeMissing, {{"z", 0, "image/gif;\r\n\tname=\"a.gif\""}}},
      {"size without digits", "<IMG ", R"(SRC="a.gif" ID="z" DATASIZE="abc")", ">",
       R"(SRC="cid:z@{D}")", {"z"}, kImageSizeMissing,
       {{"z", 0, "image/gif;\r\n\tname=\"a.gif\""}}},
      {"first > ends the area even inside quotes", "<IMG ", R"(ALT="a)", R"(>b" SRC="c.gif">)",
       R"(ALT="a )", {}, "", {}},
      {"ids match in any case and keep the tag's spelling", "<IMG ",
       R"(SRC="a.gif" ID="AbC" DATASIZE="3")", ">", R"(SRC="cid:AbC@{D}")", {"aBc"}, "",
       {{"aBc", 3, "image/gif;\r\n\tname=\"a.gif\""}}},
      {"id naming no image", "<IMG ", R"(SRC="a.gif" ID="nobody" DATASIZE="3")", ">",
       R"(SRC="cid:nobody@{D}")", {"z"}, "", {{"z", kUntouched, ""}}},
      {"id without quote is an other attribute", "<IMG ", R"(ID=z SRC="a.gif")", ">",
       R"(ID=z SRC="a.gif")", {}, "", {}},
  };
  return cases;
}

TEST(InlineReferences, RewritesOneTag) {
  for (const std::string_view domain : Domains()) {
    for (const TagCase& c : TagCases()) {
      SCOPED_TRACE(c.name + " / " + std::string(domain));
      const std::string input = c.before + c.oldArea + c.after;
      // The domain has to be filled in before the lengths are compared, since the mark has 3
      // characters and the long domain 33.
      std::string newArea = WithDomain(c.newArea, domain);
      // In the first case with x.y the old area has 43 characters and the new one 25, so 18 blanks
      // follow. The condition also keeps the unsigned difference from wrapping when the new area
      // is longer.
      if (newArea.size() < c.oldArea.size()) newArea.append(c.oldArea.size() - newArea.size(), ' ');
      const std::string expected = c.before + newArea + c.after;

      // A new record for each round, as the text and descriptions of the last one are already
      // rewritten.
      Rewriting record = RecordWith(input, c.imageIds);
      StringSink console;
      EXPECT_TRUE(Rewrite(record, console, domain));
      EXPECT_EQ(record.body.text, expected);
      EXPECT_EQ(console.Text(), c.console);
      ExpectImages(record, c.images);
    }
  }
}

TEST(InlineReferences, BodyTagStartsTheImgWalk) {
  for (const std::string_view domain : Domains()) {
    SCOPED_TRACE(domain);
    // The first img is complete and names a known image, so its position before the body tag is
    // the one reason for it to stay as it is. The lower-case tag names also show that tags match
    // in any case.
    Rewriting record = RecordWith(
        R"(<IMG SRC="a.gif" ID="p" DATASIZE="1"><body SRC="bg.gif">)"
        R"(<img SRC="c.gif" ID="q" DATASIZE="2">end)",
        {"p", "q"});
    StringSink console;
    EXPECT_TRUE(Rewrite(record, console, domain));
    // With x.y this area has 15 characters against 31 in the old one and gets 16 blanks; with the
    // long domain it has 45 and gets none. The body area grows from 13 to 20 characters under each
    // domain, so it is never padded.
    const std::string qArea = WithDomain(R"(SRC="cid:q@{D}")", domain);
    const std::string qOld = R"(SRC="c.gif" ID="q" DATASIZE="2")";
    EXPECT_EQ(record.body.text,
              R"(<IMG SRC="a.gif" ID="p" DATASIZE="1"><body BACKGROUND="bg.gif">)"
              "<img " +
                  qArea + std::string(qOld.size() > qArea.size() ? qOld.size() - qArea.size() : 0, ' ') +
                  ">end");
    // The untouched "p" shows that the skipped tag left its image alone too, not just its text.
    ExpectImages(record, {{"p", kUntouched, ""}, {"q", 2, "image/gif;\r\n\tname=\"c.gif\""}});
  }
}

// The size 50 of the first tag must not carry over to the second, which has none: "q" gets 0 and
// the console exactly one notice.
TEST(InlineReferences, EveryTagStartsWithoutSize) {
  Rewriting record =
      RecordWith(R"(<IMG SRC="a.gif" ID="p" DATASIZE="50"><IMG SRC="b.gif" ID="q">)", {"p", "q"});
  StringSink console;
  EXPECT_TRUE(RewriteInlineReferences(record.body, record.mail, console, "x.y"));
  EXPECT_EQ(console.Text(), kImageSizeMissing);
  ExpectImages(record, {{"p", 50, "image/gif;\r\n\tname=\"a.gif\""},
                        {"q", 0, "image/gif;\r\n\tname=\"b.gif\""}});
}

TEST(InlineReferences, FailedWalkKeepsEarlierTagsAndFailsAgainAtTheSameTag) {
  // The first tag is complete and grows, the second has no ">". The failure thus comes after a
  // change of length, and the unread rest must still follow the grown tag intact.
  Rewriting record =
      RecordWith(R"(<IMG SRC="a.gif" ID="z" DATASIZE="3">x<IMG SRC="b.gif")", {"z"});
  StringSink console;
  EXPECT_FALSE(RewriteInlineReferences(record.body, record.mail, console, kLongDomain));
  const std::string once =
      "<IMG SRC=\"cid:z@" + std::string(kLongDomain) + "\">x<IMG SRC=\"b.gif\"";
  EXPECT_EQ(record.body.text, once);
  ExpectImages(record, {{"z", 3, "image/gif;\r\n\tname=\"a.gif\""}});

  // The rewritten reference reads as a file name now and is written back
  // as it is; the image is not touched again.
  ImageDescription& image = record.Image("z");
  // Back to the starting marks, so that a write by the second call would show.
  image.declaredSize = kUntouched;
  image.contentType.reset();
  // The area now holds SRC alone, without an ID, so it is written back with the same length and no
  // image is looked up.
  EXPECT_FALSE(RewriteInlineReferences(record.body, record.mail, console, kLongDomain));
  EXPECT_EQ(record.body.text, once);
  ExpectImages(record, {{"z", kUntouched, ""}});
  // The sink collects the output of both calls; the second one finds no DATASIZE but gives no
  // notice, because without an ID no size is needed.
  EXPECT_EQ(console.Text(), "");
}

// An unfinished body tag fails the call before an img is rewritten: the complete img in front of
// it keeps its text, and image "z" its starting marks.
TEST(InlineReferences, BodyTagWithoutEndChangesNothing) {
  const std::string input = R"(<IMG SRC="a.gif" ID="z" DATASIZE="3"><BODY SRC="bg.gif" ID="z")";
  Rewriting record = RecordWith(input, {"z"});
  StringSink console;
  EXPECT_FALSE(RewriteInlineReferences(record.body, record.mail, console, "x.y"));
  EXPECT_EQ(record.body.text, input);
  ExpectImages(record, {{"z", kUntouched, ""}});
}

TEST(InlineReferences, SecondCallAfterFailureDropsTheBodyBackground) {
  // The body tag is complete and the img is not, so the first call fails with the background
  // already rewritten.
  Rewriting record = RecordWith(R"(<BODY SRC="bg.gif" ID="b" DATASIZE="1"><IMG SRC="x)", {"b"});
  StringSink console;
  EXPECT_FALSE(RewriteInlineReferences(record.body, record.mail, console, kLongDomain));
  // The new area has 53 characters against 33 before, so no padding follows it.
  const std::string area = " BACKGROUND=\"cid:b@" + std::string(kLongDomain) + "\"";
  EXPECT_EQ(record.body.text, "<BODY" + area + R"(><IMG SRC="x)");

  EXPECT_FALSE(RewriteInlineReferences(record.body, record.mail, console, kLongDomain));
  // The area now has a BACKGROUND but no SRC, so nothing is left to write, and blanks fill all 53
  // characters. The length stays the same, and the call fails again at the same img.
  EXPECT_EQ(record.body.text, "<BODY" + std::string(area.size(), ' ') + R"(><IMG SRC="x)");
}

TEST(InlineReferences, ASecondWalkReadsTheRewrittenText) {
  Rewriting record = RecordWith(R"(<BODY SRC="bg.gif" ID="b" DATASIZE="1">)", {"b"});
  StringSink console;
  EXPECT_TRUE(RewriteInlineReferences(record.body, record.mail, console, "x.y"));
  // A copy taken before the next call, which changes the text in place.
  const std::string once = record.body.text;
  // Once more over the rewritten text, a walk blanks the new BACKGROUND
  // attribute and leaves the picture alone; the body preparation runs it
  // only until it succeeds (mime/body_part.h).
  record.Image("b").declaredSize = kUntouched;
  EXPECT_TRUE(RewriteInlineReferences(record.body, record.mail, console, "x.y"));
  // The 6 characters taken off are "<BODY" and ">". The text has 39 characters, as the shorter
  // reference was padded to the old area, so 33 blanks remain.
  EXPECT_EQ(record.body.text, "<BODY" + std::string(once.size() - 6, ' ') + ">");
  EXPECT_EQ(record.Image("b").declaredSize, kUntouched);

  // No text and no images: the walk has nothing to do and succeeds, here with the default domain.
  Rewriting empty;
  EXPECT_TRUE(RewriteInlineReferences(empty.body, empty.mail, console));
  EXPECT_EQ(empty.body.text, "");
  // Covers all three calls, as they share the sink; the second walk must not report a missing size
  // either.
  EXPECT_EQ(console.Text(), "");
}

TEST(InlineReferences, LongIdsAndFileNamesAreNotCut) {
  const std::string id(300, 'k');
  const std::string fileName = std::string(500, 'f') + ".gif";
  const std::string oldArea = "SRC=\"" + fileName + "\" ID=\"" + id + "\" DATASIZE=\"8\"";
  // The mail has the id in capitals and the tag in small letters, so the match ignoring case is
  // tested at full length as well.
  Rewriting record = RecordWith("<IMG " + oldArea + ">", {std::string(300, 'K')});
  StringSink console;
  EXPECT_TRUE(RewriteInlineReferences(record.body, record.mail, console, kLongDomain));
  // Keeps the spelling of the tag. It has 344 characters against 829 in the old area, so the
  // subtraction below cannot wrap and gives 485 blanks.
  const std::string expectedArea = "SRC=\"cid:" + id + "@" + std::string(kLongDomain) + "\"";
  EXPECT_EQ(record.body.text, "<IMG " + expectedArea +
                                  std::string(oldArea.size() - expectedArea.size(), ' ') + ">");
  ExpectImages(record,
               {{std::string(300, 'K'), 8, "image/gif;\r\n\tname=\"" + fileName + "\""}});
}

// Growing tags must not shift the rest of the text once each: with this
// many tags that would move gigabytes.
TEST(InlineReferences, ManyGrowingTags) {
  // Each tag with its dot grows from 38 to 52 characters. Moving the rest once for each tag would
  // move about 1.9 million characters on average, 100000 times over. The checks compare the result
  // only, so such a walk would show in the running time.
  constexpr int kTags = 100000;
  std::string input;
  std::string expected;
  const std::string grown = "<IMG SRC=\"cid:i@" + std::string(kLongDomain) + "\">.";
  for (int i = 0; i < kTags; ++i) {
    input += R"(<IMG SRC="a.gif" ID="i" DATASIZE="4">.)";
    expected += grown;
  }
  // One image serves all the tags, so its description is written again for each of them, while the
  // text is checked tag by tag.
  Rewriting record = RecordWith(input, {"i"});
  StringSink console;
  EXPECT_TRUE(RewriteInlineReferences(record.body, record.mail, console, kLongDomain));
  EXPECT_EQ(record.body.text, expected);
  EXPECT_EQ(console.Text(), "");
}

}  // namespace
}  // namespace filcabex
