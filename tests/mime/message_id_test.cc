/*
 * Pins which parts of a mail make its Message-ID and that the ID stays stable. FullMail is the
 * common starting point: the hash tests change a copy of it and compare what MessageHash returns.
 * A forwarded mail enters through its own hash, so a chain is hashed from its last mail upwards.
 * The later tests write whole messages and read the IDs back out of the text, which shows that the
 * writer uses the same hash.
 */
#include "mime/message_id.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mime/body_part.h"
#include "mime/message_writer.h"
#include "support/linked_forwards.h"
#include "support/message_ids.h"
#include "support/time_zone.h"

namespace filcabex {
namespace {

constexpr std::string_view kDomain = "example.test";

// A mail with every field the hash covers.
MailRecord FullMail() {
  // The mail's id, folder and forwarded id keep their defaults; tests that need them set them.
  MailRecord r;
  r.from.Assign("J\xF6rg <j@x>", true);
  r.to.Assign("a@x\nb@x", true);
  r.cc.Assign("c@x", true);
  r.bcc.Assign("d@x", true);
  r.replyTo.Assign("e@x", true);
  r.originalRecipient.Assign("f@x", true);
  // The literal is split because the e would otherwise be read as part of the hex escape.
  r.subject.Assign("Gr\xFC\xDF" "e");
  // The stored item and the decoded date are separate fields, so a test can change one without the
  // other and show that just the item counts.
  r.sendTimes = {{false, 0, 1046784243, {}}};
  r.date = 1046784243;
  r.body.Assign("<HTML>Hi\x7F<IMG SRC=\"p.gif\" ID=\"p\" DATASIZE=\"3\"></HTML>");
  InlineImage& image = r.AddImage("p");
  // Two pieces, so that a test can move the split: "ab" and "c" carry the same three bytes as "a"
  // and "bc".
  image.chunks.push_back({2, "ab"});
  image.chunks.push_back({1, "c"});
  r.attachmentName.Assign("a.doc");
  r.attachmentPath.Assign("C:\\a.doc");
  return r;
}

// The record is passed by value, so the caller's stays untouched. A record with a forwarded id but
// no hash here stands for a forwarded mail that is not available.
MessageIdHash HashOf(MailRecord record, const std::optional<MessageIdHash>& forwarded = std::nullopt) {
  return MessageHash(record, forwarded);
}

// The domain goes into the text of the ID but not into the hash.
std::string IdOf(MailRecord record, const std::optional<MessageIdHash>& forwarded = std::nullopt) {
  return MessageIdText(MessageHash(record, forwarded), kDomain);
}

// The IDs of earlier conversions must stay what they were: the bytes the
// hash is taken over never change, and these pin them.
TEST(MessageId, HashesStayTheSameInEveryVersion) {
  MailRecord empty;
  // This record and `forwarding` are equal; what sets their IDs apart is that just the second is
  // hashed together with the hash of an inner mail.
  MailRecord lost = FullMail();
  lost.forwardedId = 7;
  MailRecord forwarding = FullMail();
  forwarding.forwardedId = 7;
  const MessageIdHash inner = HashOf(MailRecord());
  struct Case {
    const char* name;
    std::string id;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"nothing at all", IdOf(empty), "<67351bd5aae146d9158b7c1dafa5a202@example.test>"},
      {"every field", IdOf(FullMail()), "<9139891a540274a273ab066ac87d9b59@example.test>"},
      {"forwarded mail not available", IdOf(lost), "<a16f1fdfdfec51127760d6b2e01cb89b@example.test>"},
      {"forwarded mail embedded", IdOf(forwarding, inner), "<a8cee03adc85d3df6161986bd3730a66@example.test>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.id, c.expected);
  }
}

TEST(MessageId, EveryStoredFieldCounts) {
  const MessageIdHash someMail = HashOf(MailRecord());
  // Differs from the other embedded mail in its subject alone, to show at the end that the content
  // of the embedded mail counts and not just that there is one.
  MailRecord other;
  other.subject.Assign("x");
  const MessageIdHash otherMail = HashOf(other);
  using Change = std::function<void(MailRecord&)>;
  // The structure must count as well as the bytes: an absent field differs from an empty one, and
  // neither bytes moved from one field to the next nor pieces of a picture split elsewhere may
  // give the old hash. Each change is made to a fresh FullMail, so no case builds on another.
  const std::vector<std::pair<const char*, Change>> changes = {
      {"From", [](MailRecord& r) { r.from.Assign("J\xF6rg <j@y>", true); }},
      {"To", [](MailRecord& r) { r.to.Assign("a@x\nb@y", true); }},
      {"To present but empty", [](MailRecord& r) { r.to.Assign("", true); }},
      {"To absent", [](MailRecord& r) { r.to.Reset(); }},
      {"Cc", [](MailRecord& r) { r.cc.Assign("c@y", true); }},
      {"Bcc", [](MailRecord& r) { r.bcc.Assign("d@y", true); }},
      // "c@x" "d@x" and "c@xd" "@x" run together alike.
      {"bytes moved between fields", [](MailRecord& r) { r.cc.Assign("c@xd", true); r.bcc.Assign("@x", true); }},
      {"Reply-To", [](MailRecord& r) { r.replyTo.Assign("e@y", true); }},
      {"Original-Recipient", [](MailRecord& r) { r.originalRecipient.Assign("f@y", true); }},
      {"Subject", [](MailRecord& r) { r.subject.Assign("Gr\xFC\xDF" "e!"); }},
      {"Subject absent", [](MailRecord& r) { r.subject.Reset(); }},
      {"send time", [](MailRecord& r) { r.sendTimes[0].value += 1; }},
      {"format version of the send time", [](MailRecord& r) { r.sendTimes[0].version = 2; }},
      {"send time as text", [](MailRecord& r) { r.sendTimes = {{true, 0, 0, "04.03.03 14:24:03"}}; }},
      {"a second send time item", [](MailRecord& r) { r.sendTimes.push_back({false, 0, 37685, {}}); }},
      {"no send time", [](MailRecord& r) { r.sendTimes.clear(); }},
      {"body", [](MailRecord& r) { r.body.Assign("<HTML>Hi!</HTML>"); }},
      {"no body", [](MailRecord& r) { r.body.Reset(); }},
      {"picture id", [](MailRecord& r) { r.images[0].id.Assign("q"); }},
      {"picture bytes", [](MailRecord& r) { r.images[0].chunks[1] = {1, "d"}; }},
      {"picture pieces split elsewhere",
       [](MailRecord& r) { r.images[0].chunks = {{1, "a"}, {2, "bc"}}; }},
      {"a second picture", [](MailRecord& r) { r.AddImage("q").chunks.push_back({1, "c"}); }},
      {"attachment name", [](MailRecord& r) { r.attachmentName.Assign("b.doc"); }},
      {"attachment path", [](MailRecord& r) { r.attachmentPath.Assign("C:\\b.doc"); }},
      {"no attachment path", [](MailRecord& r) { r.attachmentPath.Reset(); }},
      {"forwards a mail not available", [](MailRecord& r) { r.forwardedId = 7; }},
      {"forwards another mail not available", [](MailRecord& r) { r.forwardedId = 8; }},
  };
  // Every hash is compared with all the earlier ones, not just with that of the unchanged mail.
  // This also finds two changes that give the same hash, such as an absent To and an empty one.
  std::map<MessageIdHash, std::string> seen = {{HashOf(FullMail()), "the mail as it is"}};
  const auto expectNew = [&](const MessageIdHash& hash, const std::string& name) {
    // When the hash is already there, emplace keeps the old entry, so `place` names the case it
    // collides with.
    const auto [place, added] = seen.emplace(hash, name);
    EXPECT_TRUE(added) << name << " gives the hash of " << place->second;
  };
  for (const auto& [name, change] : changes) {
    MailRecord record = FullMail();
    change(record);
    expectNew(HashOf(record), name);
  }
  MailRecord forwarding = FullMail();
  forwarding.forwardedId = 7;
  // The record is the same in both calls and has the id 7 of a case above, so the hash passed in
  // must make all three differ.
  expectNew(HashOf(forwarding, someMail), "forwards a mail embedded");
  expectNew(HashOf(forwarding, otherMail), "forwards another mail embedded");
}

TEST(MessageId, WhatTheStoreDoesNotHoldDoesNotCount) {
  const MessageIdHash base = HashOf(FullMail());
  // These values depend on where and how the mail was read, so they must leave its ID alone. A
  // forwarded id of 0 means that nothing is forwarded.
  const std::vector<std::pair<const char*, std::function<void(MailRecord&)>>> changes = {
      {"the mail's id", [](MailRecord& r) { r.mailId = 42; }},
      {"the folder", [](MailRecord& r) { r.folder.Assign("Out"); }},
      // The same items read in another time zone.
      {"the decoded send time", [](MailRecord& r) { r.date += 3600; }},
      {"the forwarded id, while nothing is forwarded", [](MailRecord& r) { r.forwardedId = 0; }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    MailRecord record = FullMail();
    change(record);
    EXPECT_EQ(HashOf(record), base);
  }
  // The embedded mail's hash stands for it, whatever id led to it.
  const MessageIdHash inner = HashOf(MailRecord());
  // Without an inner hash the ids 7 and 8 do count, as EveryStoredFieldCounts requires, because
  // nothing else tells the two lost mails apart. With one they must drop out.
  MailRecord a = FullMail();
  a.forwardedId = 7;
  MailRecord b = FullMail();
  b.forwardedId = 8;
  EXPECT_EQ(HashOf(a, inner), HashOf(b, inner));
}

TEST(MessageId, TheSameAtEveryWriting) {
  SetTimeZone("UTC0");
  // Taken before anything is written, as the value that each round below must find.
  const MessageIdHash fresh = HashOf(FullMail());
  // Writing normalizes the body and rewrites its picture reference; the ID
  // is taken from what the store holds, at the first writing as at later
  // ones.
  const MailRecord mail = FullMail();
  for (const int earlier : {0, 1, 2}) {
    SCOPED_TRACE(earlier);
    StringSink out, console;
    WriteMessage(std::vector<ChainedMail>{{&mail, earlier}}, out, console, kDomain);
    // Makes sure the test proves something: if the stored body stood unchanged in the output, a
    // hash taken after the rewriting could be the same.
    ASSERT_EQ(out.Text().find(mail.body.text), std::string::npos);
    // The ID text is "<", 32 hex digits, "@", the domain and ">", so substr(1, 32) leaves the
    // digits.
    EXPECT_EQ(MessageIdHashes(out.Text()), std::vector<std::string>{MessageIdText(fresh, "").substr(1, 32)});
  }
}

TEST(MessageId, EveryMessageOfAChainHasItsOwnAndTheForwardersCoverIt) {
  SetTimeZone("UTC0");
  // The links are new in each call, so those of the first chain cannot reach the second. The IDs
  // come in the order of the text, the outermost mail first.
  const auto idsOf = [](MailRecord& top, MailRecord& middle, MailRecord& last) {
    LinkedForwards forwards;
    forwards.Link(top, middle);
    forwards.Link(middle, last);
    StringSink out, console;
    forwards.Write(top, out, console, kDomain);
    return MessageIdHashes(out.Text());
  };
  MailRecord top = FullMail(), middle = FullMail(), last = FullMail();
  top.forwardedId = 2;
  middle.forwardedId = 3;
  middle.subject.Assign("middle");
  last.subject.Assign("last");
  // Writing can change the records, so the stored state is copied before the first run; the steps
  // below start from these copies.
  const MailRecord topAsStored = top, middleAsStored = middle, lastAsStored = last;
  const std::vector<std::string> ids = idsOf(top, middle, last);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
  // Each is the ID the mail gets written on its own, its forwards below it.
  StringSink out, console;
  // The last mail can be written without any links because it forwards nothing. The middle one
  // would get the hash for a forwarded mail that is not available.
  MailRecord alone = lastAsStored;
  WriteMessage(alone, out, console, kDomain);
  EXPECT_EQ(MessageIdHashes(out.Text()), std::vector<std::string>{ids[2]});

  // A change at the end of the chain changes every ID above it.
  MailRecord top2 = topAsStored, middle2 = middleAsStored, last2 = lastAsStored;
  // The new body changes the hash of the last mail, which goes into that of the middle one, and
  // that in turn into the hash of the top one.
  last2.body.Assign("<HTML>changed</HTML>");
  const std::vector<std::string> changed = idsOf(top2, middle2, last2);
  ASSERT_EQ(changed.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(changed[i], ids[i]) << i;
}

}  // namespace
}  // namespace filcabex
