#include "mime/message_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "common/console_messages.h"
#include "common/content_id_domain.h"
#include "common/paths.h"
#include "decode/store_reader.h"
#include "support/decoded_store.h"
#include "support/linked_forwards.h"
#include "support/message_ids.h"
#include "support/pfc_builder.h"
#include "support/run_in_memory.h"
#include "support/time_zone.h"

namespace filcabex {
namespace {

using pfc::Mail;
using pfc::Store;

constexpr std::int32_t kJan16 = 1105897259;  // 2005-01-16 18:40:59 in CET

class MailOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
  }
};

// Paths written with '/', as the run makes them.
std::vector<std::string> NativePaths(std::vector<std::string> paths) {
  for (std::string& path : paths) path = NativePath(path);
  return paths;
}

// The message files of a run, in the order they were opened.
std::vector<std::string> MessageFiles(const ConversionResult& r) {
  std::vector<std::string> names;
  for (const std::string& path : r.opened) {
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".eml") == 0) names.push_back(path);
  }
  return names;
}

TEST_F(MailOutputTest, MailsAreWrittenAtOnceOrKeptForForwarding) {
  Store store;
  store.mailboxName = "m";
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16), pfc::MailId(7), pfc::Subject("original")}));
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16 + 1), pfc::From("a@x"), pfc::Subject("plain")}));
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16 + 2), pfc::MailId(7), pfc::Subject("same id")}));
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16 + 3), pfc::MailId(8)}));  // no content
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16 + 4), pfc::ForwardedId(7), pfc::Subject("fwd")}));
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16 + 5), pfc::ForwardedId(99), pfc::Subject("lost")}));
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16 + 6), pfc::ForwardedId(8), pfc::Subject("bare")}));
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16 + 7)}));  // no content, no ids
  ConversionResult r = ConvertInMemory(store.Build(), "box.pfc");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.console.find("........" + Format(kForwardedMailsNotFound, 1) + kStatistics), std::string::npos)
      << r.console;
  EXPECT_NE(r.console.find(Format(kMailCounts, 8, 0)), std::string::npos);
  EXPECT_EQ(MessageFiles(r), NativePaths({
                                 "mail_m/In_050116_184100.eml",    // written during the walk
                                 "mail_m/Root_050116_184059.eml",  // then the kept ones
                                 "mail_m/Root_050116_184101.eml",
                                 "mail_m/Root_050116_184103.eml",
                                 "mail_m/Root_050116_184104.eml",
                                 "mail_m/Root_050116_184105.eml",
                             }));
  const std::string original = MaskMessageIds(r.File(NativePath("mail_m/Root_050116_184059.eml")));
  const std::string embedded = "Content-Type: message/rfc822\r\nContent-Disposition: inline\r\n\r\n";
  const std::string id = "Message-ID: <#@" + std::string(ContentIdDomain) + ">\r\n";
  EXPECT_EQ(MaskMessageIds(r.File(NativePath("mail_m/Root_050116_184103.eml"))),
            "Subject: fwd\r\nDate: Sun, 16 Jan 2005 18:41:03 +0100\r\n" + id + "MIME-Version: 1.0\r\n" +
                embedded + original);
  EXPECT_EQ(MaskMessageIds(r.File(NativePath("mail_m/Root_050116_184104.eml"))),
            "Subject: lost\r\nDate: Sun, 16 Jan 2005 18:41:04 +0100\r\n" + id + "MIME-Version: 1.0\r\n" +
                embedded + "Subject: Forwarded message not available.\r\n\r\n");
  // A kept mail without content has no file but can still be embedded.
  EXPECT_EQ(MaskMessageIds(r.File(NativePath("mail_m/Root_050116_184105.eml"))),
            "Subject: bare\r\nDate: Sun, 16 Jan 2005 18:41:05 +0100\r\n" + id + "MIME-Version: 1.0\r\n" +
                embedded + "Date: Sun, 16 Jan 2005 18:41:02 +0100\r\n" + id + "MIME-Version: 1.0\r\n\r\n");
}

// A kept mail may be written embedded before its own file is written, and
// again after; its Message-ID is the same in every place.
TEST_F(MailOutputTest, MessageIdsDoNotDependOnTheOrderOfWriting) {
  const std::string picture = "<BINARY><DATA ID=\"p\" SIZE=\"4\">\x01\x02\x03\x04</DATA></BINARY>";
  Store store;
  store.mailboxName = "m";
  auto mail = [&](std::int32_t second, std::vector<pfc::Item> items) {
    items.insert(items.begin(), {pfc::Int32(19, 0), pfc::SendTime(kJan16 + second)});
    store.records.push_back(Mail(std::move(items)));
  };
  // The forwarding mail comes first, so the mail it forwards is written
  // embedded (its text normalized, its picture reference rewritten) before
  // its own file is; the third mail embeds both once more.
  mail(1, {pfc::MailId(1), pfc::ForwardedId(2), pfc::Subject("forwards the picture mail")});
  mail(2, {pfc::MailId(2), pfc::Subject("picture"), pfc::BodyKind(0),
           pfc::Body("<HTML>a\x7F" "b<IMG SRC=\"p.gif\" ID=\"p\" DATASIZE=\"4\"></HTML>"), pfc::Body(picture)});
  mail(3, {pfc::ForwardedId(1), pfc::Subject("forwards the forward")});
  const ConversionResult r = ConvertInMemory(store.Build(), "box.pfc");
  ASSERT_EQ(r.status, 0);
  const std::vector<std::string> first = MessageIdHashes(r.File(NativePath("mail_m/Root_050116_184100.eml")));
  const std::vector<std::string> picture2 = MessageIdHashes(r.File(NativePath("mail_m/Root_050116_184101.eml")));
  const std::vector<std::string> third = MessageIdHashes(r.File(NativePath("mail_m/Root_050116_184102.eml")));
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(picture2.size(), 1u);
  ASSERT_EQ(third.size(), 3u);
  EXPECT_EQ(first[1], picture2[0]);
  EXPECT_EQ(third[1], first[0]);
  EXPECT_EQ(third[2], picture2[0]);
}

// The local time zone changes file names, Date lines and, for send times
// stored as day counts or texts, the decoded time itself; the Message-IDs
// stay.
TEST_F(MailOutputTest, MessageIdsAreTheSameInEveryTimeZone) {
  Store store;
  store.mailboxName = "m";
  const std::vector<std::vector<pfc::Item>> mails = {
      {pfc::Int32(19, 0), pfc::SendTime(kJan16), pfc::Subject("seconds")},
      {pfc::SendTime(38541), pfc::Subject("day count in summer")},
      {pfc::SendTime(38541), pfc::Int32(19, 0), pfc::SendTime(1120000000), pfc::Subject("day count, then seconds")},
      {pfc::Text(5, 5, "05.07.05 14:07:00"), pfc::Subject("text")},
      {pfc::MailId(9), pfc::Text(5, 5, "05.07.05 14:07:00"), pfc::Subject("kept")},
      {pfc::ForwardedId(9), pfc::SendTime(38542), pfc::Subject("forwards it")},
  };
  for (const auto& items : mails) store.records.push_back(Mail(items));
  const auto idsAndDates = [&](const char* zone) {
    SetTimeZone(zone);
    const ConversionResult r = ConvertInMemory(store.Build(), "box.pfc");
    std::vector<std::string> ids, dates;
    for (const std::string& name : MessageFiles(r)) {
      const std::string file = r.File(name);
      for (const std::string& hash : MessageIdHashes(file)) ids.push_back(hash);
      dates.push_back(file.substr(file.find("Date: "), 38));
    }
    return std::pair{ids, dates};
  };
  const auto [utcIds, utcDates] = idsAndDates("UTC0");
  const auto [cetIds, cetDates] = idsAndDates("CET-1CEST,M3.5.0,M10.5.0/3");
  ASSERT_EQ(utcIds.size(), 7u);
  EXPECT_EQ(utcIds, cetIds);
  EXPECT_NE(utcDates, cetDates);
}

TEST_F(MailOutputTest, NoFileOfARunReplacesAnother) {
  Store store;
  for (const char* subject : {"one", "two", "three"}) {
    store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16), pfc::From("a@x"), pfc::Subject(subject)}));
  }
  ConversionResult r = ConvertInMemory(store.Build());
  EXPECT_EQ(MessageFiles(r), NativePaths({"mail_box.pfc/In_050116_184059.eml",
                                          "mail_box.pfc/In_050116_184059_2.eml",
                                          "mail_box.pfc/In_050116_184059_3.eml"}));
  EXPECT_NE(r.File(NativePath("mail_box.pfc/In_050116_184059_3.eml")).find("Subject: three\r\n"),
            std::string::npos);
}

// A name series is shared only by mails of the same folder and the same
// second: a mail of another folder or of the next second starts its own.
TEST_F(MailOutputTest, NameSeriesOfOneFolderAndOneSecond) {
  constexpr std::int32_t kJan16Before = kJan16 - 1;  // 18:40:58, the same minute
  Store store;
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16Before), pfc::From("a@x")}));
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16Before), pfc::SentFrom("b@x")}));
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16Before), pfc::To("c@x")}));
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16), pfc::From("a@x")}));
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16), pfc::SentFrom("b@x")}));
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16Before), pfc::From("d@x")}));
  ConversionResult r = ConvertInMemory(store.Build());
  EXPECT_EQ(MessageFiles(r), NativePaths({"mail_box.pfc/In_050116_184058.eml",
                                          "mail_box.pfc/Out_050116_184058.eml",
                                          "mail_box.pfc/Root_050116_184058.eml",
                                          "mail_box.pfc/In_050116_184059.eml",
                                          "mail_box.pfc/Out_050116_184059.eml",
                                          "mail_box.pfc/In_050116_184058_2.eml"}));
}

TEST_F(MailOutputTest, FilesThatCannotBeWrittenFailTheRun) {
  Store store;
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16), pfc::Subject("first")}));
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16), pfc::Subject("second")}));
  const std::string bytes = store.Build();

  // A file that cannot be opened still takes its name: the next mail
  // gets the next one, and is written.
  const std::string first = NativePath("mail_box.pfc/Root_050116_184059.eml");
  const std::string second = NativePath("mail_box.pfc/Root_050116_184059_2.eml");
  ConversionResult r = ConvertInMemory(bytes, "box.pfc", {.unwritable = {first}});
  EXPECT_EQ(r.status, 1);
  const std::string cantOpen = Format(kCantOpenMessageFile, first.c_str());
  EXPECT_NE(r.console.find(kProgressMark + cantOpen + kProgressMark + "\n"), std::string::npos) << r.console;
  EXPECT_NE(r.console.find("Bytes unidentified"), std::string::npos);
  EXPECT_EQ(r.files.files.count(first), 0u);
  EXPECT_NE(r.File(second).find("second"), std::string::npos);
  EXPECT_NE(r.errors.find("1 mail written to"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("1 mail not written"), std::string::npos) << r.errors;

  // A file cut short is named, the run goes on, and fails.
  r = ConvertInMemory(bytes, "box.pfc", {.writeLimit = 10});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.console.find(kProgressMark + Format(kCantWriteMessageFile, first.c_str()) + kProgressMark +
                           Format(kCantWriteMessageFile, second.c_str())),
            std::string::npos)
      << r.console;
  EXPECT_NE(r.console.find(Format(kCantWriteTagLog, "box.pfc.txt")), std::string::npos);
}

}  // namespace
}  // namespace filcabex

namespace filcabex {
namespace {

// What the second pass must give: every kept record held in memory and
// written with the mail it forwards linked to it (LinkedForwards). Kept
// mails are decoded again instead; files and console must match.
struct HeldRecords {
  std::vector<std::string> files;
  std::string console;
};

// The mails of the store, each decoded whole (the walk leaves the text of
// kept mails unread).
std::vector<MailRecord> DecodedWhole(const std::string& store) {
  std::vector<MailRecord> records;
  for (DecodedMail& mail : DecodeStore(store).mails) records.push_back(std::move(mail.record));
  return records;
}

HeldRecords WriteHoldingTheRecords(const std::vector<MailRecord>& records) {
  std::vector<MailRecord> kept;
  for (const MailRecord& r : records) {
    if (r.TakesPartInForwarding()) kept.push_back(r);
  }
  LinkedForwards forwards;
  for (MailRecord& mail : kept) {
    if (mail.forwardedId == 0) continue;
    for (MailRecord& candidate : kept) {
      if (candidate.mailId == mail.forwardedId) {
        forwards.Link(mail, candidate);
        break;
      }
    }
  }
  HeldRecords held;
  StringSink console;
  for (MailRecord& mail : kept) {
    if (!mail.HasContent()) continue;
    StringSink file;
    forwards.Write(mail, file, console);
    held.files.push_back(file.Text());
  }
  held.console = console.Text();
  return held;
}

TEST_F(MailOutputTest, KeptMailsDecodedAgainComeOutAsIfHeld) {
  const std::string picture =
      "<BINARY><DATA ID=\"p\" SIZE=\"4\">\x01\x02\x03\x04</DATA></BINARY>";
  Store store;
  auto kept = [&](std::int32_t id, std::int32_t forwards, std::string body, bool withPicture) {
    std::vector<pfc::Item> items = {pfc::Int32(19, 0), pfc::SendTime(kJan16 + id), pfc::Subject("s")};
    if (id != 0) items.push_back(pfc::MailId(id));
    if (forwards != 0) items.push_back(pfc::ForwardedId(forwards));
    items.push_back(pfc::BodyKind(0));
    items.push_back(pfc::Body(body));
    if (withPicture) items.push_back(pfc::Body(picture));
    store.records.push_back(Mail(items));
  };
  // A picture mail forwarded by two mails, with a size the reference leaves
  // out (messages at the first writing only) and a broken tag at the end,
  // whose rewriting fails and runs again at every writing.
  kept(1, 0, "<HTML>a\r\nb<IMG SRC=\"p.gif\" ID=\"p\"></HTML>", true);
  kept(2, 1, "<HTML>c</HTML>", false);
  kept(3, 1, "d", false);
  kept(4, 0,
       "<HTML><BODY BACKGROUND=\"old\" SRC=\"p.gif\" ID=\"p\" DATASIZE=\"4\">x\r\n<IMG SRC=\"p.gif\" ID=\"p\"",
       true);
  kept(5, 4, "e", false);
  kept(6, 4, "f", false);
  kept(7, 7, "<HTML>self</HTML>", false);  // forwards itself
  kept(8, 5, "chain", false);              // 8 -> 5 -> 4
  const std::string bytes = store.Build();
  ConversionResult r = ConvertInMemory(bytes, "box.pfc");
  ASSERT_EQ(r.status, 0);

  const HeldRecords held = WriteHoldingTheRecords(DecodedWhole(bytes));
  const std::vector<std::string> names = MessageFiles(r);
  ASSERT_EQ(names.size(), held.files.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(r.File(names[i]), held.files[i]);
  }
  const std::size_t walkEnd = r.console.find("........") + 8;  // one mark per record
  const std::size_t statistics = r.console.find(kStatistics);
  EXPECT_EQ(r.console.substr(walkEnd, statistics - walkEnd), held.console);
  EXPECT_NE(held.console.find(MessageStart(kImageDataError)), std::string::npos);
}

}  // namespace
}  // namespace filcabex
