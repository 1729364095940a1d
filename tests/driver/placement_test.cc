/*
 * Checks where converted mails end up: how folder, local time and a counter form a message file's
 * name, which mails are written while the store is walked and which afterwards, and what a run
 * reports when writing fails. The first test calls MakeMailFileName directly. The others build a
 * store in memory, convert it and compare file names, contents and console text. The expected
 * names contain local times, so every test relies on the fixture having fixed the time zone first.
 */
#include "driver/placement.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "support/pfc_builder.h"
#include "support/run_in_memory.h"

namespace filcabex {
namespace {

using pfc::Mail;
using pfc::Store;

constexpr std::int32_t kJan16 = 1105897259;  // 2005-01-16 18:40:59 in CET

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected times must not depend on the machine's zone. January lies outside summer time,
    // so local time here is UTC+1; tzset makes the C library take up the new value.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
};

// The message files of a run, in the order they were opened.
std::vector<std::string> MessageFiles(const ConversionResult& r) {
  std::vector<std::string> names;
  for (const std::string& path : r.files.opened) {
    // The length test comes first because size() - 4 would wrap around for a shorter path.
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".eml") == 0) names.push_back(path);
  }
  return names;
}

TEST_F(PlacementTest, FileNamesFromFolderAndLocalTime) {
  MailRecord record;
  record.date = kJan16;
  record.folder.Assign("In");
  EXPECT_EQ(MakeMailFileName(record, "out/mail_x"), "out/mail_x/In_050116_184059.eml");
  // Without a folder the name starts with Root.
  record.folder.Reset();
  EXPECT_EQ(MakeMailFileName(record, "d"), "d/Root_050116_184059.eml");
  // Zero is formatted like any other time: midnight UTC on 1 January 1970 is 01:00 in this zone.
  record.date = 0;
  EXPECT_EQ(MakeMailFileName(record, "d"), "d/Root_700101_010000.eml");
}

TEST_F(PlacementTest, MailsAreWrittenAtOnceOrKeptForForwarding) {
  Store store;
  store.mailboxName = "m";
  // Each record is one second later than the one before, so the time in a file name tells which
  // mail it holds: kJan16 + 3 would give 184102.
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16), pfc::MailId(7), pfc::Subject("original")}));
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16 + 1), pfc::From("a@x"), pfc::Subject("plain")}));
  // Repeats id 7. The mail still gets its own file, but a forward of 7 must embed the first one.
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16 + 2), pfc::MailId(7), pfc::Subject("same id")}));
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16 + 3), pfc::MailId(8)}));  // no content
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16 + 4), pfc::ForwardedId(7), pfc::Subject("fwd")}));
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16 + 5), pfc::ForwardedId(99), pfc::Subject("lost")}));
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16 + 6), pfc::ForwardedId(8), pfc::Subject("bare")}));
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16 + 7)}));  // no content, no ids
  ConversionResult r = ConvertInMemory(store.Build(), "box.pfc");
  EXPECT_EQ(r.status, 0);
  // Eight dots for eight records, including the two that get no file. Only id 99 counts as not
  // found; id 8 is found although its mail has no content.
  EXPECT_NE(r.console.find("........\n1 forwarded mails not found!\n\nStatistics:"), std::string::npos)
      << r.console;
  EXPECT_NE(r.console.find("MainTOC: 8 mails, 0 non-mails"), std::string::npos);
  // The order matters: 184100 comes before 184059 because the mail with a sender does not wait for
  // the end of the walk. 184102 and 184106 are absent, as those mails have no content.
  EXPECT_EQ(MessageFiles(r), (std::vector<std::string>{
                                 "mail_m/In_050116_184100.eml",    // written during the walk
                                 "mail_m/Root_050116_184059.eml",  // then the kept ones
                                 "mail_m/Root_050116_184101.eml",
                                 "mail_m/Root_050116_184103.eml",
                                 "mail_m/Root_050116_184104.eml",
                                 "mail_m/Root_050116_184105.eml",
                             }));
  const std::string original = r.File("mail_m/Root_050116_184059.eml");
  // A forwarding mail consists of its own header lines followed directly by the whole message it
  // forwards, header included.
  EXPECT_EQ(r.File("mail_m/Root_050116_184103.eml"),
            "Subject: fwd\r\nDate: Sun, 16 Jan 2005 18:41:03\r\nMIME-Version: 1.0\r\n" + original);
  EXPECT_EQ(r.File("mail_m/Root_050116_184104.eml"),
            "Subject: lost\r\nDate: Sun, 16 Jan 2005 18:41:04\r\nMIME-Version: 1.0\r\n"
            "Subject: Forwarded message not available.");
  // A kept mail without content has no file but can still be embedded.
  EXPECT_EQ(r.File("mail_m/Root_050116_184105.eml"),
            "Subject: bare\r\nDate: Sun, 16 Jan 2005 18:41:05\r\nMIME-Version: 1.0\r\n"
            "Date: Sun, 16 Jan 2005 18:41:02\r\nMIME-Version: 1.0\r\n");
}

TEST_F(PlacementTest, NoFileOfARunReplacesAnother) {
  Store store;
  for (const char* subject : {"one", "two", "three"}) {
    store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16), pfc::From("a@x"), pfc::Subject(subject)}));
  }
  ConversionResult r = ConvertInMemory(store.Build());
  // All three mails share folder and second, so the later ones get _2 and _3 in store order. With
  // no mailbox name set, the directory is named after the store file.
  EXPECT_EQ(MessageFiles(r), (std::vector<std::string>{"mail_box.pfc/In_050116_184059.eml",
                                                        "mail_box.pfc/In_050116_184059_2.eml",
                                                        "mail_box.pfc/In_050116_184059_3.eml"}));
  EXPECT_NE(r.File("mail_box.pfc/In_050116_184059_3.eml").find("Subject: three\r\n"), std::string::npos);
}

TEST_F(PlacementTest, FilesThatCannotBeWrittenFailTheRun) {
  Store store;
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16), pfc::Subject("first")}));
  store.records.push_back(Mail({pfc::Int32(19, 0), pfc::SendTime(kJan16), pfc::Subject("second")}));
  const std::string bytes = store.Build();

  // A file that cannot be opened takes no name: the next mail gets it.
  MemoryFileSystem files;
  files.files["box.pfc"] = bytes;
  // Both mails would get this name. The first fails to open it and leaves it free, so the second
  // tries it again and fails too, which is why the message is expected twice.
  files.unwritable.insert("mail_box.pfc/Root_050116_184059.eml");
  StringSink console;
  EXPECT_EQ(RunConversion({"box.pfc"}, files, console), 1);
  // The literal is split after \xF6 because a hex escape would otherwise take in the following f
  // characters as digits.
  EXPECT_NE(console.Text().find(".Kann Datei <mail_box.pfc/Root_050116_184059.eml> nicht \xF6"
                                "ffnen!!!\n.Kann Datei"),
            std::string::npos)
      << console.Text();
  // The statistics still appear, so the failures did not end the run early.
  EXPECT_NE(console.Text().find("Bytes unidentified"), std::string::npos);

  // A file cut short is named, the run goes on, and fails.
  MemoryFileSystem full;
  full.files["box.pfc"] = bytes;
  // Here files open but cannot be written in full. An opened file keeps its name even when cut
  // short, so the second mail moves on to _2.
  full.writeLimit = 10;
  StringSink out;
  EXPECT_EQ(RunConversion({"box.pfc"}, full, out), 1);
  EXPECT_NE(out.Text().find(".Can't write file <mail_box.pfc/Root_050116_184059.eml> completely!\n."
                            "Can't write file <mail_box.pfc/Root_050116_184059_2.eml> completely!\n"),
            std::string::npos)
      << out.Text();
  // The limit hits the log file as well, and that failure is reported separately.
  EXPECT_NE(out.Text().find("Can't write log file box.pfc.txt!\n"), std::string::npos);
}

}  // namespace
}  // namespace filcabex
