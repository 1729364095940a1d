/*
 * Checks how the items of a mail body are taken apart into text and inline images. Items go one
 * after another into the same MailRecord: text outside the binary sections grows the body, and
 * each data block adds a chunk to the image with its id. Text before a section joins the body only
 * once that section has been read through, while a chunk is kept at once, so a broken item can
 * leave an image without its text.
 */
#include "decode/body_item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/mail_record.h"

namespace filcabex {
namespace {

using namespace std::string_literals;

struct ExpectedImage {
  std::string id;
  std::vector<std::string> chunks;
};

struct BodyCase {
  const char* name;
  std::vector<std::string> items;
  std::string body;  // empty: absent
  std::vector<ExpectedImage> images;  // in creation order
};

// SIZE is counted from the data itself, so Block("one", "abc") announces 3 bytes, and the data may
// hold zero bytes or end markers. Tests that need a wrong header write it out by hand.
std::string Block(const std::string& id, const std::string& data) {
  return "<DATA ID=\"" + id + "\" SIZE=\"" + std::to_string(data.size()) + "\">" + data +
         "</DATA>";
}

// A failed ASSERT leaves only this function, before an index could pass the end of the shorter
// list; the calling test goes on. An empty expected body or id stands for an absent field.
void ExpectRecord(const MailRecord& record, const std::string& body,
                  const std::vector<ExpectedImage>& images) {
  EXPECT_EQ(record.body.text, body);
  EXPECT_EQ(record.body.Present(), !body.empty());
  ASSERT_EQ(record.images.size(), images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE(images[i].id);
    const InlineImage& image = record.images[i];
    EXPECT_EQ(image.id.text, images[i].id);
    EXPECT_EQ(image.id.Present(), !images[i].id.empty());
    ASSERT_EQ(image.chunks.size(), images[i].chunks.size());
    for (std::size_t k = 0; k < image.chunks.size(); ++k) {
      EXPECT_EQ(image.chunks[k].data, images[i].chunks[k]);
      EXPECT_EQ(image.chunks[k].size, static_cast<std::int32_t>(images[i].chunks[k].size()));
    }
  }
}

TEST(BodyItemDecode, CutsSectionsOutOfTheText) {
  // Ids match without regard to case and the first spelling names the image, so Pic, pic, PIC and
  // pIc make one image of four chunks. ID and SIZE are also found inside GUID and BLOCKSIZE, which
  // gives id g and 2 bytes, not id i and 1. A size may carry a plus sign or a leading zero and
  // ends at the first other character: 01x is 1.
  const std::vector<BodyCase> cases = {
      {"plain items are joined", {"Hello ", "world"}, "Hello world", {}},
      {"two blocks of different ids",
       {"<p>A</p><BINARY>" + Block("one", "abc") + Block("two", "xy") + "</BINARY><p>B</p>"},
       "<p>A</p><p>B</p>",
       {{"one", {"abc"}}, {"two", {"xy"}}}},
      {"one id across blocks, sections and cases",
       {"a<BINARY>" + Block("Pic", "1") + Block("pic", "2") + "</BINARY>b<BINARY>" +
            Block("PIC", "3") + "</BINARY>c",
        "d<binary>" + Block("pIc", "4") + "</binary>"},
       "abcd",
       {{"Pic", {"1", "2", "3", "4"}}}},
      {"lower-case markers",
       {"x<binary><data id=\"i\" size=\"2\">zz</data></binary>y"},
       "xy",
       {{"i", {"zz"}}}},
      {"data holds zero bytes and markers",
       {"t<BINARY>" + Block("z", "\0\x01>\0</DATA"s) + "</BINARY>u"},
       "tu",
       {{"z", {"\0\x01>\0</DATA"s}}}},
      {"section end is optional",
       {"a<BINARY>" + Block("i", "q") + "tail"},
       "atail",
       {{"i", {"q"}}}},
      {"value may end right after a block", {"a<BINARY>" + Block("i", "q")}, "a", {{"i", {"q"}}}},
      {"a line break ends the blocks; the next one is text up to a zero",
       {"a<BINARY>" + Block("i", "q") + "\r\n" + Block("j", "r\0s"s)},
       "a\r\n<DATA ID=\"j\" SIZE=\"3\">r",
       {{"i", {"q"}}}},
      {"a zero ends the text before a section",
       {"a\0<BINARY>"s + Block("i", "q")},
       "a",
       {}},
      {"the first attribute match wins, inside longer names",
       {"a<BINARY><DATA GUID=\"g\" ID=\"i\" BLOCKSIZE=\"2\" SIZE=\"1\">ab</DATA></BINARY>"},
       "a",
       {{"g", {"ab"}}}},
      {"values end at a blank or the header end",
       {"<BINARY><DATA ID=\"a b\" SIZE=\"1\">1</DATA><DATA SIZE=\"+1\" ID=\"c>2</DATA>"
        "<DATA ID=\"d\" SIZE=\"01x\">3</DATA></BINARY>"},
       "",
       {{"a", {"1"}}, {"c", {"2"}}, {"d", {"3"}}}},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    MailRecord record;
    for (const std::string& item : c.items) DecodeBodyItem(item, record);
    ExpectRecord(record, c.body, c.images);
  }
}

// Each malformed item follows an item that went through, whose text and
// image must stay, and a good section of its own, whose image must stay
// while the text after it is dropped.
TEST(BodyItemDecode, AbandonsTheRestOfAMalformedItem) {
  const std::string kept = "kept<BINARY>" + Block("k", "K") + "</BINARY>";
  const std::string lead = "x<BINARY>" + Block("g", "G") + "</BINARY>lost";
  // A size must be at least 1 and fit into what is left of the item. The huge one is beyond 64
  // bits and must be refused, not wrap round to a small number that would fit.
  const std::vector<std::pair<const char*, std::string>> malformed = {
      {"section start at the very end", "<BINARY>"},
      {"anything but a block after the start", "<BINARY> " + Block("i", "q")},
      {"block header without an end", "<BINARY><DATA ID=\"i\" SIZE=\"1\""},
      {"zero byte inside the header", "<BINARY><DATA ID=\"i\"\0 SIZE=\"1\">q</DATA>"s},
      {"no id", "<BINARY><DATA SIZE=\"1\">q</DATA>"},
      {"empty id", "<BINARY><DATA ID=\"\" SIZE=\"1\">q</DATA>"},
      {"no size", "<BINARY><DATA ID=\"i\">q</DATA>"},
      {"size 0", "<BINARY><DATA ID=\"i\" SIZE=\"0\">q</DATA>"},
      {"size with no digits", "<BINARY><DATA ID=\"i\" SIZE=\" 1\">q</DATA>"},
      {"negative size", "<BINARY><DATA ID=\"i\" SIZE=\"-1\">q</DATA>"},
      {"size beyond the item", "<BINARY><DATA ID=\"i\" SIZE=\"99\">q</DATA>"},
      {"huge size", "<BINARY><DATA ID=\"i\" SIZE=\"99999999999999999999999\">q</DATA>"},
  };
  for (const auto& [name, tail] : malformed) {
    SCOPED_TRACE(name);
    MailRecord record;
    DecodeBodyItem(kept, record);
    DecodeBodyItem(lead + tail + "after", record);
    // The x is in because the good section after it was read through. "lost" stands before the
    // broken section and "after" behind it, so neither arrives.
    ExpectRecord(record, "keptx", {{"k", {"K"}}, {"g", {"G"}}});
  }
}

TEST(BodyItemDecode, KeepsTheChunkOfABlockWithoutItsEnd) {
  MailRecord record;
  // One byte is taken, then the second q stands where the end marker is due. The chunk is stored
  // by then, but the text "a" was still waiting for its section and is dropped.
  DecodeBodyItem("a<BINARY><DATA ID=\"i\" SIZE=\"1\">qq</DATA>b", record);
  ExpectRecord(record, "", {{"i", {"q"}}});

  // The size takes every byte left; the end marker would lie beyond.
  MailRecord exact;
  DecodeBodyItem("a<BINARY><DATA ID=\"i\" SIZE=\"3\">qrs", exact);
  ExpectRecord(exact, "", {{"i", {"qrs"}}});
}

TEST(BodyItemDecode, StaysLinearOverManyBlocks) {
  std::string value = "head<BINARY>";
  // The two ids take turns, so 100000 blocks make 50000 chunks for each of just two images.
  for (int i = 0; i < 100000; ++i) value += Block(i % 2 == 0 ? "even" : "odd", "xy");
  value += "</BINARY>foot";
  MailRecord record;
  DecodeBodyItem(value, record);
  EXPECT_EQ(record.body.text, "headfoot");
  ASSERT_EQ(record.images.size(), 2u);
  EXPECT_EQ(record.images[0].chunks.size(), 50000u);
  EXPECT_EQ(record.images[1].chunks.size(), 50000u);
}

TEST(BodyItemAppend, GrowsTheBodyWithoutSeparator) {
  MailRecord record;
  // An empty piece must not mark the body as present. After "ab" an empty piece changes nothing,
  // and the zero in the last piece cuts off "ef".
  AppendBodyText(record, "");
  EXPECT_FALSE(record.body.assigned);
  EXPECT_FALSE(record.body.Present());
  AppendBodyText(record, "ab");
  AppendBodyText(record, "");
  AppendBodyText(record, "cd\0ef"s);
  EXPECT_EQ(record.body.text, "abcd");
  EXPECT_TRUE(record.body.Present());
  EXPECT_TRUE(record.body.assigned);
}

}  // namespace
}  // namespace filcabex
