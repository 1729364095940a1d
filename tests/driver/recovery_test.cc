// Mail records that the table of contents does not reach: what --recover
// makes of them, what a run without it says, and a store cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/console_messages.h"
#include "common/text.h"
#include "support/pfc_builder.h"
#include "support/run_in_memory.h"
#include "support/time_zone.h"

namespace filcabex {
namespace {

using pfc::Mail;
using pfc::Record;
using pfc::Store;

constexpr std::int32_t kJan16 = 1105897259;  // 2005-01-16 17:40:59 UTC

// The message files of a run in its mail directory, by name, and their bytes.
std::map<std::string, std::string> MessageFiles(const ConversionResult& run, const std::string& directory) {
  std::map<std::string, std::string> files;
  const std::string prefix = InDirectory(directory, "");
  for (const auto& [path, content] : run.files.files) {
    if (path.starts_with(prefix)) files[path.substr(prefix.size())] = content;
  }
  return files;
}

// A received, a sent and a folderless mail, one second apart.
Store ThreeMails() {
  Store store;
  store.mailboxName = "anna";
  store.records.push_back(Mail({pfc::Int32(store::kFieldTimeBase, 0), pfc::SendTime(kJan16), pfc::From("a@x"), pfc::Subject("one"), pfc::BodyKind(0),
                                 pfc::Body("first")}));
  store.records.push_back(Mail({pfc::Int32(store::kFieldTimeBase, 0), pfc::SendTime(kJan16 + 1), pfc::SentFrom("b@x"), pfc::Subject("two")}));
  store.records.push_back(Mail({pfc::Int32(store::kFieldTimeBase, 0), pfc::SendTime(kJan16 + 2), pfc::Subject("three")}));
  return store;
}

const std::string kIn = "In_050116_174059.eml";
const std::string kOut = "Out_050116_174100.eml";
const std::string kRoot = "Root_050116_174101.eml";

// The files the undamaged store gives without --recover, by name.
std::map<std::string, std::string> Undamaged(const Store& store) {
  return MessageFiles(ConvertInMemory(store.Build(), "box.pfc", {}, WithTestJobs({})), "mail_anna");
}

std::string Recovered(const std::string& name) { return "Recovered-" + name; }

struct Case {
  std::string what;
  std::function<std::string(Store&)> damage;  // changes the store, or returns the damaged bytes
  // Without --recover: the message files, the status and what standard
  // error holds.
  std::vector<std::string> plainFiles;
  int plainStatus;
  std::string plainErrors;
  // With --recover: the message files as the undamaged store's files of
  // the same mails, by their name here and there.
  std::map<std::string, std::string> recovered;
  int recoverStatus;
  std::string recoverLine;  // the console's line after the statistics
};

TEST(Recovery, WhatTheScanFindsAndARunWithoutItSays) {
  SetTimeZone("UTC0");
  const Store base = ThreeMails();
  const std::map<std::string, std::string> whole = Undamaged(base);
  ASSERT_EQ(whole.size(), 3u);
  const std::string mailRecord = base.records[1].Bytes();
  const std::string size = std::to_string(mailRecord.size());
  const std::string tryRecover =
      "filcabex: box.pfc: its table of contents cannot be read: --recover looks for its mails in the whole file\n";
  const std::string tableError = "filcabex: box.pfc: not a PFC store\n" + tryRecover;

  const std::vector<Case> cases = {
      {"a whole record in a gap",
       [](Store& s) {
         s.records[1].offset = 0;
         return s.Build();
       },
       {kIn, kRoot}, 0, "filcabex: 1 mail record lies outside the table of contents: --recover converts them\n",
       {{kIn, kIn}, {kRoot, kRoot}, {Recovered(kOut), kOut}}, 0,
       "Recovered outside the MainTOC: 1 mails, " + size + " Bytes\n"},
      {"a table whose signature is broken",
       [](Store& s) {
         s.tocSignature = std::string("RS\x02\x00", 4);
         return s.Build();
       },
       {}, 1, tableError, {{Recovered(kIn), kIn}, {Recovered(kOut), kOut}, {Recovered(kRoot), kRoot}}, 3, ""},
      {"a table offset outside the file",
       [](Store& s) {
         s.tocOffset = 1 << 30;
         return s.Build();
       },
       {}, 1, "filcabex: box.pfc: the file ends inside its table of contents\n" + tryRecover,
       {{Recovered(kIn), kIn}, {Recovered(kOut), kOut}, {Recovered(kRoot), kRoot}}, 3, ""},
      {"a table cut short by the file's end",
       [](Store& s) {
         // The header names a table in the last bytes of the file, which
         // end after its signature.
         std::string bytes = s.Build();
         const std::string at = pfc::Le32(static_cast<std::int32_t>(bytes.size()));
         bytes.replace(16, 4, at);
         return bytes + std::string("RS\x01\x00\x10", 5);
       },
       {}, 1, "filcabex: box.pfc: the file ends inside its table of contents\n" + tryRecover,
       {{Recovered(kIn), kIn}, {Recovered(kOut), kOut}, {Recovered(kRoot), kRoot}}, 3, ""},
      {"a record signature inside a mail's text",
       [&mailRecord](Store& s) {
         s.records[0] = Mail({pfc::Int32(store::kFieldTimeBase, 0), pfc::SendTime(kJan16), pfc::From("a@x"), pfc::Subject("one"), pfc::BodyKind(0),
                              pfc::Body("see " + mailRecord)});
         s.tocSignature = "XXXX";
         return s.Build();
       },
       {}, 1, tableError, {{Recovered(kIn), ""}, {Recovered(kOut), kOut}, {Recovered(kRoot), kRoot}}, 3, ""},
      {"a record signature inside a picture",
       [&mailRecord](Store& s) {
         const std::string picture = "<BINARY><DATA ID=\"p1\" SIZE=\"" + std::to_string(mailRecord.size()) +
                                     "\">" + mailRecord + "</DATA></BINARY>";
         s.records[2] = Mail({pfc::Int32(store::kFieldTimeBase, 0), pfc::SendTime(kJan16 + 2), pfc::Subject("three"), pfc::BodyKind(0),
                              pfc::Body("<HTML>see<IMG SRC=\"p1.gif\" SIZE=\"5\"></HTML>" + picture)});
         s.tocSignature = "XXXX";
         return s.Build();
       },
       {}, 1, tableError, {{Recovered(kIn), kIn}, {Recovered(kOut), kOut}, {Recovered(kRoot), ""}}, 3, ""},
      {"two records in a gap, the second beginning inside the first",
       [](Store& s) {
         // The first claims 20 bytes of the second: the scan goes on after
         // its end and does not take the second.
         s.records[0].offset = 0;
         s.records[1].offset = 0;
         s.records[0].size = static_cast<std::int32_t>(s.records[0].Bytes().size()) - 8 + 20;
         return s.Build();
       },
       {kRoot}, 0, "filcabex: 1 mail record lies outside the table of contents: --recover converts them\n",
       {{Recovered(kIn), kIn}, {kRoot, kRoot}}, 0, ""},
      {"a record in a gap cut by the next record",
       [](Store& s) {
         // Its second chunk was overwritten by the record after it, which
         // begins where that chunk began.
         Record cut = Mail({pfc::Int32(store::kFieldTimeBase, 0), pfc::SendTime(kJan16 + 1), pfc::SentFrom("b@x"), pfc::Subject("two")});
         pfc::Chunk lost({pfc::Body("overwritten")});
         Record two = cut;
         two.chunks.push_back(lost);
         cut.size = static_cast<std::int32_t>(two.Bytes().size()) - 8;
         cut.offset = 0;
         s.records[1] = cut;
         return s.Build();
       },
       {kIn, kRoot}, 0, "filcabex: 1 mail record lies outside the table of contents: --recover converts them\n",
       {{kIn, kIn}, {kRoot, kRoot}, {Recovered(kOut), kOut}}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store store = base;
    const std::string bytes = c.damage(store);

    const ConversionResult plain = ConvertInMemory(bytes, "box.pfc", {}, WithTestJobs({}));
    EXPECT_EQ(plain.status, c.plainStatus) << plain.errors;
    std::vector<std::string> plainNames;
    for (const auto& [name, content] : MessageFiles(plain, "mail_anna")) {
      plainNames.push_back(name);
      EXPECT_EQ(content, whole.at(name)) << name;
    }
    EXPECT_EQ(plainNames, c.plainFiles);
    EXPECT_EQ(plain.errors.substr(0, c.plainErrors.size()), c.plainErrors);
    if (c.plainStatus == 1) {
      EXPECT_EQ(plain.errors, c.plainErrors) << "nothing more than why, and what to try";
    }

    const ConversionResult recovered = ConvertInMemory(bytes, "box.pfc", {}, WithTestJobs({"--recover"}));
    EXPECT_EQ(recovered.status, c.recoverStatus) << recovered.errors;
    const std::map<std::string, std::string> files = MessageFiles(recovered, "mail_anna");
    std::vector<std::string> names;
    std::vector<std::string> expected;
    for (const auto& [name, content] : files) names.push_back(name);
    for (const auto& [name, from] : c.recovered) expected.push_back(name);
    EXPECT_EQ(names, expected);
    for (const auto& [name, from] : c.recovered) {
      if (from.empty() || !files.count(name)) continue;
      EXPECT_EQ(files.at(name), whole.at(from)) << name;
    }
    // Everything before the statistics' last line is what the table gives.
    const std::string statistics = recovered.Statistics();
    EXPECT_NE(statistics.find(MessageStart(kRecoveredRecords)), std::string::npos) << statistics;
    if (!c.recoverLine.empty()) {
      EXPECT_TRUE(statistics.ends_with(c.recoverLine)) << statistics;
    }
    EXPECT_EQ(recovered.errors.find("lie outside"), std::string::npos) << recovered.errors;
    // A table that cannot be read is named in the summary, with the reason
    // a run without the option gives.
    if (c.plainStatus == 1) {
      const std::string firstLine = c.plainErrors.substr(0, c.plainErrors.find('\n') + 1);
      const std::string reason = firstLine.substr(std::string("filcabex: box.pfc: ").size());
      EXPECT_NE(recovered.errors.find("; the table of contents cannot be read (" +
                                      reason.substr(0, reason.size() - 1) + ")"),
                std::string::npos)
          << recovered.errors;
    }
    const std::size_t recoveredFiles = static_cast<std::size_t>(std::count_if(
        files.begin(), files.end(), [](const auto& file) { return file.first.starts_with("Recovered-"); }));
    EXPECT_NE(recovered.errors.find(Format(kSummaryRecovered, static_cast<unsigned>(recoveredFiles))),
              std::string::npos)
        << recovered.errors;
  }
}

// The statistics of a --recover run are those of the table, followed by
// the line of the scan.
TEST(Recovery, StatisticsStayThoseOfTheTable) {
  Store store = ThreeMails();
  store.records[1].offset = 0;
  const std::string bytes = store.Build();
  const ConversionResult plain = ConvertInMemory(bytes, "box.pfc", {}, WithTestJobs({}));
  const ConversionResult recovered = ConvertInMemory(bytes, "box.pfc", {}, WithTestJobs({"--recover"}));
  const std::string line = "Recovered outside the MainTOC: 1 mails, " +
                           std::to_string(store.records[1].Bytes().size()) + " Bytes\n";
  EXPECT_EQ(recovered.Statistics(), plain.Statistics() + line);
  // The console before the statistics gets one more mark, and the tag log
  // one more line.
  EXPECT_EQ(recovered.console.substr(0, recovered.console.find(kStatistics)),
            plain.console.substr(0, plain.console.find(kStatistics)) + ".");
  const std::string plainLog = plain.File("box.pfc.txt");
  EXPECT_EQ(recovered.File("box.pfc.txt").substr(0, plainLog.size()), plainLog);
  EXPECT_TRUE(recovered.File("box.pfc.txt").ends_with("\r\n"));
}

// A forwarded mail that only the scan finds is embedded where the stand-in
// stood; a mailbox-name record that only lies in a gap names the directory.
TEST(Recovery, ForwardedMailAndMailboxNameFromTheScan) {
  SetTimeZone("UTC0");
  Store store;
  store.mailboxName = "anna";
  store.records.push_back(Mail({pfc::Int32(store::kFieldTimeBase, 0), pfc::SendTime(kJan16), pfc::From("a@x"), pfc::MailId(7), pfc::Subject("original")}));
  store.records.push_back(
      Mail({pfc::Int32(store::kFieldTimeBase, 0), pfc::SendTime(kJan16 + 1), pfc::From("b@x"), pfc::ForwardedId(7), pfc::Subject("forward")}));
  const std::map<std::string, std::string> whole = Undamaged(store);
  ASSERT_EQ(whole.size(), 2u);

  Store lost = store;
  lost.records[0].offset = 0;
  const ConversionResult plain = ConvertInMemory(lost.Build(), "box.pfc", {}, WithTestJobs({}));
  const std::map<std::string, std::string> plainFiles = MessageFiles(plain, "mail_anna");
  ASSERT_EQ(plainFiles.size(), 1u);
  EXPECT_NE(plainFiles.at("In_050116_174100.eml").find("Forwarded message not available."), std::string::npos);

  const ConversionResult recovered = ConvertInMemory(lost.Build(), "box.pfc", {}, WithTestJobs({"--recover"}));
  const std::map<std::string, std::string> files = MessageFiles(recovered, "mail_anna");
  ASSERT_EQ(files.size(), 2u) << recovered.console;
  EXPECT_EQ(files.at("In_050116_174100.eml"), whole.at("In_050116_174100.eml"));
  EXPECT_EQ(files.at("Recovered-In_050116_174059.eml"), whole.at("In_050116_174059.eml"));
  const std::string notFound = Format(kForwardedMailsNotFound, 1);
  EXPECT_NE(plain.console.find(notFound), std::string::npos);
  EXPECT_EQ(recovered.console.find(notFound), std::string::npos);

  // The mailbox-name record in a gap: the table gives no name.
  Store unnamed = store;
  unnamed.mailboxName.reset();
  Record name;
  name.data = pfc::MailboxNameData("anna");
  name.offset = 0;
  unnamed.mailboxRecord = name;
  const ConversionResult noName = ConvertInMemory(unnamed.Build(), "box.pfc", {}, WithTestJobs({}));
  EXPECT_EQ(noName.SummaryDirectory(), "mail_box.pfc");
  EXPECT_EQ(noName.errors.find("lie outside"), std::string::npos) << noName.errors;
  const ConversionResult named = ConvertInMemory(unnamed.Build(), "box.pfc", {}, WithTestJobs({"--recover"}));
  EXPECT_EQ(named.SummaryDirectory(), "mail_anna");
  EXPECT_EQ(MessageFiles(named, "mail_anna"), whole);
}

// Every format puts the recovered mails into their folder of their own.
TEST(Recovery, RecoveredFolderInEveryFormat) {
  SetTimeZone("UTC0");
  Store store = ThreeMails();
  store.records[1].offset = 0;
  struct Format {
    std::string name;
    std::string file;  // where the recovered mail goes
  };
  const std::vector<Format> formats = {
      {"eml", "Recovered-Out_050116_174100.eml"}, {"mbox", "Recovered-Out.mbox"}, {"maildir", "Recovered-Out/"}};
  for (const Format& format : formats) {
    SCOPED_TRACE(format.name);
    const ConversionResult run =
        ConvertInMemory(store.Build(), "box.pfc", {}, WithTestJobs({"-f", format.name, "--recover"}));
    EXPECT_EQ(run.status, 0) << run.errors;
    bool there = false;
    for (const auto& [name, content] : MessageFiles(run, "mail_anna")) {
      if (name.starts_with(NativePath(format.file))) there = true;
    }
    EXPECT_TRUE(there);
    EXPECT_NE(run.errors.find("; 1 of them recovered"), std::string::npos) << run.errors;
  }
}

// A store cut at several points: the plain line on standard error says how
// far the table reaches; with --recover the table's cut records are not
// found again.
TEST(Recovery, StoreCutShortIsSaidPlainly) {
  const Store store = ThreeMails();
  const std::string bytes = store.Build();
  // Where it is cut, and how far the table then reaches: the end of the
  // last record, or the signature and size of the last record not read.
  const std::size_t lastStart = static_cast<std::size_t>(store.OffsetOf(2));
  const std::vector<std::pair<std::size_t, std::size_t>> cuts = {
      {static_cast<std::size_t>(store.OffsetOf(1)) + 3, lastStart + 8},
      {lastStart, lastStart + 8},
      {bytes.size() - 1, bytes.size()}};
  for (const auto& [cut, reach] : cuts) {
    SCOPED_TRACE(cut);
    const std::string cutBytes = bytes.substr(0, cut);
    const std::string line = "filcabex: box.pfc is cut short: it ends at byte " + std::to_string(cut) +
                             ", its table of contents reaches byte " + std::to_string(reach) +
                             " (an incomplete copy?)\n";
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--recover"}}) {
      const ConversionResult run = ConvertInMemory(cutBytes, "box.pfc", {}, WithTestJobs(options));
      EXPECT_EQ(run.status, 3);
      EXPECT_NE(run.errors.find(line), std::string::npos) << run.errors;
      EXPECT_EQ(run.errors.find("lie outside"), std::string::npos) << run.errors;
      EXPECT_EQ(run.errors.find("recovered"), std::string::npos) << run.errors;
    }
  }
  // A whole store says nothing of the kind.
  const ConversionResult whole = ConvertInMemory(bytes, "box.pfc", {}, WithTestJobs({}));
  EXPECT_EQ(whole.errors.find("cut short"), std::string::npos) << whole.errors;
}

}  // namespace
}  // namespace filcabex
