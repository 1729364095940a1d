// The walk through the chunks of a record and the items of the table: which
// chunks are read, where a record ends when its sizes, marks or the file
// say so, and what is kept of a record cut short.
#include "decode/store_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/console_messages.h"
#include "common/text.h"
#include "support/decoded_store.h"
#include "support/pfc_builder.h"

namespace filcabex {
namespace {

using pfc::Item;
using pfc::Mail;
using pfc::Record;
using pfc::Store;

TEST(ChunkWalk, WhichChunksAreRead) {
  const auto chunk = [](std::vector<Item> items) { return pfc::Chunk(std::move(items)); };
  struct Case {
    const char* name;
    Record record;
    std::string subject;  // what the record's items left in the subject
  };
  std::vector<Case> cases;
  {
    Record r;
    r.chunks = {chunk({pfc::Subject("a")}), chunk({}), chunk({pfc::Subject("c")})};
    cases.push_back({"every chunk is read", r, "c"});
  }
  {
    Record r;
    r.chunks = {chunk({pfc::Raw(0x30, 6, "junk")}), chunk({pfc::Subject("late")})};
    r.chunks[0].items.insert(r.chunks[0].items.begin(), pfc::Subject("early"));
    cases.push_back({"an unknown type code leaves later chunks unread", r, "early"});
  }
  {
    Record r;
    r.chunks = {chunk({pfc::Subject("a")}), chunk({pfc::Subject("b")})};
    // The last value claims two bytes more than the chunk holds, so the items
    // end in the middle of the follow-up mark.
    r.chunks[0].items.push_back(pfc::Text(5, 0x30, "ab", 0, 4));
    cases.push_back({"the follow-up mark is looked for after the last item", r, "a"});
  }
  {
    Record r;
    r.chunks = {chunk({pfc::Subject("a")}), chunk({pfc::Subject("b")})};
    r.size = static_cast<std::int32_t>(r.chunks[0].items[0].bytes.size()) + 12;
    r.data = "";
    cases.push_back({"no size left after the first chunk", r, "a"});
  }
  {
    Record r;
    r.chunks = {chunk({pfc::Subject("a")}), chunk({pfc::Subject("b")})};
    r.chunks[1].start = "AOLX";
    cases.push_back({"the next chunk must start with its signature", r, "a"});
  }
  {
    Record r;
    r.chunks = {chunk({pfc::Subject("a")}), chunk({pfc::Subject("b")})};
    r.chunks[0].length = 0;
    cases.push_back({"a chunk of length 0 is the last", r, ""});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store;
    store.records.push_back(c.record);
    const DecodedStore decoded = DecodeStore(store.Build());
    ASSERT_EQ(decoded.mails.size(), 1u);
    EXPECT_EQ(decoded.mails[0].record.subject.text, c.subject);
  }
}

// A value that runs past the end of its chunk (inside the file) leaves the
// rest of the record unread: the record is damaged, the next one is read.
TEST(ChunkWalk, AValuePastItsChunkIsDamage) {
  Store store;
  Record mail = Mail({pfc::Subject("a subject longer than its chunk")});
  mail.chunks[0].length = 12 + 10;
  store.records.push_back(mail);
  store.records.push_back(Mail({pfc::Subject("whole")}));
  const DecodedStore decoded = DecodeStore(store.Build());
  ASSERT_EQ(decoded.mails.size(), 2u);
  EXPECT_TRUE(decoded.mails[0].damaged);
  EXPECT_FALSE(decoded.mails[1].damaged);
  EXPECT_EQ(decoded.mails[1].record.subject.text, "whole");
}

// A record whose first chunk ends in its follow-up mark, in a store that
// ends exactly where the next chunk's mark would start (or within that mark
// or right after it): when the record's size claims more than the chunk,
// the next chunk is looked for and the file ends inside the record; when
// it claims no more, the record simply ends. The mail keeps what its chunk
// held either way.
TEST(ChunkWalk, StoreEndingWhereTheNextChunkMarkWouldStart) {
  struct Case {
    std::int32_t beyondChunk;  // bytes the record's size claims past its chunk
    std::string trailing;      // bytes of the next mark that the file still holds
  };
  const std::vector<Case> cases = {{0, ""}, {1, ""}, {4, ""}, {100, ""}, {0, "AO"}, {2, "AO"}, {4, "AOLH"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.beyondChunk) + " / " + c.trailing);
    Store store;
    Record mail = Mail({pfc::Subject("kept"), pfc::To("to@x")});
    mail.size = static_cast<std::int32_t>(mail.Bytes().size()) - 8 + c.beyondChunk;
    store.records.push_back(mail);
    store.trailing = c.trailing;
    const DecodedStore decoded = DecodeStore(store.Build());
    const bool endsInside = c.beyondChunk > 0;
    EXPECT_EQ(decoded.console.find(Format(kRecordCutShort, 2)) != std::string::npos, endsInside)
        << decoded.console;
    ASSERT_EQ(decoded.mails.size(), 1u);
    EXPECT_EQ(decoded.mails[0].record.subject.text, "kept");
    EXPECT_EQ(decoded.mails[0].record.to.text, "to@x");
  }
}

TEST(ChunkWalk, TruncatedStoreEndsTheRecordWithWhatWasRead) {
  Store store;
  store.records.push_back(Mail({pfc::Subject("kept"), pfc::To("lost@x")}));
  const std::string full = store.Build();
  const std::size_t toAt = full.find("lost@x");
  const DecodedStore decoded = DecodeStore(full.substr(0, toAt + 2));
  EXPECT_TRUE(decoded.damaged);
  EXPECT_TRUE(decoded.console.ends_with(Format(kRecordCutShort, 2))) << decoded.console;
  ASSERT_EQ(decoded.mails.size(), 1u);
  EXPECT_EQ(decoded.mails[0].record.subject.text, "kept");
  EXPECT_FALSE(decoded.mails[0].record.to.Present());
  EXPECT_EQ(decoded.mails[0].tagLog, "");
}

// Entries of the table that the file does not hold are no items; those it
// holds past the table are the bytes of records, which are no offsets.
TEST(ChunkWalk, HostileItemCounts) {
  for (std::int32_t count : {-5, 2147483647}) {
    SCOPED_TRACE(count);
    Store store;
    store.itemCount = count;
    store.records.push_back(Mail({pfc::Subject("s")}));
    const DecodedStore decoded = DecodeStore(store.Build());
    ASSERT_TRUE(decoded.opened);
    EXPECT_NE(decoded.console.find(Format(kMainTocSize, static_cast<int>(count))), std::string::npos);
    EXPECT_EQ(decoded.damaged, count > 0);
    EXPECT_EQ(decoded.mails.size(), count < 0 ? 0u : 1u);
  }
}

}  // namespace
}  // namespace filcabex
