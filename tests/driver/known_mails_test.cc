// Second runs into an output that mail programs (or other settings) have
// renamed: a mail is known by its Message-ID wherever its file lies in its
// folder, as many times as the folder holds it, and nothing is written,
// replaced or removed for it.
#include "driver/known_mails.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/console_messages.h"
#include "common/paths.h"
#include "support/pfc_builder.h"
#include "support/run_in_memory.h"
#include "support/sample_store.h"
#include "support/time_zone.h"

namespace filcabex {
namespace {

using pfc::Mail;
using pfc::Store;

// In the UTC0 zone that SetUp sets, a received mail with this default time gets the stem
// In_050116_174059. Mails of one folder that leave the time alone therefore share one name series
// and are told apart by _2, _3 and so on.
constexpr std::int32_t kSent = 1105897259;  // 2005-01-16 17:40:59 UTC

// The mailbox name decides the output directory, so the tests can name files in mail_anna
// outright.
std::string StoreOf(std::vector<pfc::Record> records) {
  Store store;
  store.mailboxName = "anna";
  store.records = std::move(records);
  return store.Build();
}

// The From item puts the mail in the In folder, while SentFrom in the next helper puts it in Out.
pfc::Record Received(const std::string& subject, std::int32_t sent = kSent) {
  return Mail({pfc::From("Bob <bob@example.org>"), pfc::SendTime(sent), pfc::Subject(subject)});
}
pfc::Record Sent(const std::string& subject, std::int32_t sent = kSent) {
  return Mail({pfc::SentFrom("Anna <anna@example.org>"), pfc::SendTime(sent), pfc::Subject(subject)});
}

// The message files of a run: every file but the store and the tag logs.
std::map<std::string, std::string> MessageFiles(const MemoryFileSystem& files) {
  std::map<std::string, std::string> messages;
  for (const auto& [path, content] : files.files) {
    // The tag log is left out so that comparisons between runs concern mails alone.
    if (path != "box.pfc" && !path.ends_with(".txt")) messages.emplace(path, content);
  }
  return messages;
}

// Renames every file whose path `rename` gives a new one.
void RenameFiles(MemoryFileSystem& files, const std::function<std::string(const std::string&)>& rename) {
  // Map keys cannot be changed in place, so the files are moved into a new map. emplace keeps the
  // first of two files given the same name, so a renaming has to keep names distinct.
  std::map<std::string, std::string> renamed;
  for (const auto& [path, content] : files.files) {
    // The store keeps its name because the second run is started with the same argument.
    const std::string to = path == "box.pfc" ? path : rename(path);
    renamed.emplace(to, content);
    // The time entry is dropped for files that keep their name as well, so none is carried over to
    // the second run.
    files.times.erase(path);
  }
  files.files = std::move(renamed);
}

// Changes the first occurrence and returns a text without one as it is, which lets a renaming pass
// over files it does not concern, such as the tag log.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A Maildir name without its info (".filcabex:2,S", "!" for ":" on
// Windows): the name of a message delivered into new/.
std::string WithoutInfo(std::string path) {
  // Cuts from the last ".filcabex" to the end of the path: "x.filcabex:2,S" becomes "x".
  const std::size_t at = path.rfind(".filcabex");
  if (at != std::string::npos) path.erase(at);
  return path;
}

// What a mail reader does to an mbox file it opened: header lines of its
// own after each From_ line.
void MarkMailboxRead(MemoryFileSystem& files) {
  for (auto& [path, content] : files.files) {
    if (!path.ends_with(".mbox")) continue;
    std::string marked;
    std::size_t at = 0;
    while (at < content.size()) {
      // The position just after the line's newline. Without a newline, find gives npos and the
      // minimum falls back to the last byte: for "ab" that is min(npos, 1) + 1 = 2, the end of the
      // text. The loop condition keeps size() - 1 from wrapping on empty content.
      const std::size_t end = std::min(content.find('\n', at), content.size() - 1) + 1;
      // The view points into content, so content may be replaced only after the loop.
      const std::string_view line(content.data() + at, end - at);
      marked += line;
      // The space matters: a "From:" header line does not match.
      if (line.starts_with("From ")) marked += "Status: RO\nX-Status: A\n";
      at = end;
    }
    content = marked;
  }
}

// One row: a first run in UTC0, then touch changes its output, then a second run in secondZone
// over the result.
struct RenameCase {
  const char* what;
  std::string format;
  std::string store;
  std::function<void(MemoryFileSystem&)> touch;
  const char* secondZone;      // TZ of the second run
  unsigned written;    // by the second run; the other mails of the first are already there
  bool otherNames;     // and found under other names
};

// How many mails a run wrote, as its summary says.
unsigned Written(const ConversionResult& run) {
  // The last "filcabex: " begins the summary line, and its 10 characters are skipped. stoul stops
  // at the first character after the digits, so "filcabex: 3 mails" gives 3.
  const std::size_t at = run.errors.rfind("filcabex: ");
  return at == std::string::npos ? 0 : static_cast<unsigned>(std::stoul(run.errors.substr(at + 10)));
}

class KnownMailsRun : public testing::Test {
 protected:
  void SetUp() override { SetTimeZone("UTC0"); }
};

TEST_F(KnownMailsRun, SecondRunsAfterEveryKindOfRename) {
  // Gives the stems In_050116_174059, Out_050116_174059 and, a minute later, In_050116_174159.
  const std::string twoFolders = StoreOf({Received("same"), Sent("same"), Received("other", kSent + 60)});
  const std::string twice = StoreOf({Received("twice"), Received("twice")});
  // Turns a mapping of paths into a touch action. The mapping is captured by value because the
  // returned action outlives this call.
  const auto rename = [](std::function<std::string(const std::string&)> how) {
    return [how](MemoryFileSystem& files) { RenameFiles(files, how); };
  };
  const auto nothing = [](MemoryFileSystem&) {};
  const std::vector<RenameCase> cases = {
      {"nothing changed", "eml", SampleStore(), nothing, "UTC0", 0, false},
      {"nothing changed, forwarding", "eml", ForwardingStore(), nothing, "UTC0", 0, false},
      {"Maildir flags changed by a reader", "maildir", SampleStore(),
       rename([](const std::string& p) { return Replaced(p, "2,S", "2,RS"); }), "UTC0", 0, true},
      {"Maildir message moved to new/", "maildir", twoFolders,
       rename([](const std::string& p) { return WithoutInfo(Replaced(p, NativePath("/cur/"), NativePath("/new/"))); }),
       "UTC0", 0, true},
      {"names of a synchronizer", "maildir", ForwardingStore(),
       rename([](const std::string& p) { return Replaced(p, ".filcabex", ".filcabex,U=7"); }), "UTC0", 0,
       true},
      {".eml files renamed", "eml", twoFolders,
       rename([](const std::string& p) { return Replaced(p, ".eml", " (1).eml"); }), "UTC0", 0, true},
      {"mbox files a reader added headers to", "mbox", SampleStore(), MarkMailboxRead, "UTC0", 0, false},
      {"a run in another time zone", "eml", SampleStore(), nothing, "CET-1CEST,M3.5.0,M10.5.0/3", 0, true},
      {"a Maildir run in another time zone", "maildir", ForwardingStore(), nothing, "CET-1CEST,M3.5.0,M10.5.0/3", 0,
       true},
      {"one Message-ID in two folders", "eml", twoFolders, nothing, "UTC0", 0, false},
      {"one Message-ID in two folders, renamed", "eml", twoFolders,
       rename([](const std::string& p) { return Replaced(p, "_050116_", "_150116_"); }), "UTC0", 0, true},
      {"one Message-ID in two folders, one file gone", "maildir", twoFolders,
       [](MemoryFileSystem& files) {
         // erase returns the iterator after the removed file, so the loop head has no increment.
         // With the Out copy gone, the copy in In must not stand in for it: one mail is written
         // and two are already there.
         for (auto file = files.files.begin(); file != files.files.end();) {
           file = file->first.find(NativePath("/Out/cur/")) != std::string::npos ? files.files.erase(file)
                                                                                   : std::next(file);
         }
       },
       "UTC0", 1, false},
      {"the same mail twice in the store, renamed", "eml", twice,
       rename([](const std::string& p) { return Replaced(p, ".eml", ".old.eml"); }), "UTC0", 0, true},
      {"the same mail twice in the store, one file gone", "eml", twice,
       [](MemoryFileSystem& files) {
         // One file is left for two equal mails, so it may account for one of them and the other
         // is written: 2 - 1 = 1 already there.
         files.files.erase(InDirectory("mail_anna", "In_050116_174059_2.eml"));
         RenameFiles(files, [](const std::string& p) { return Replaced(p, ".eml", ".old.eml"); });
       },
       "UTC0", 1, true},
      {"the same mail twice in an mbox file, read", "mbox", twice, MarkMailboxRead, "UTC0", 0, false},
  };
  for (const RenameCase& c : cases) {
    // The outcome must not depend on the number of jobs.
    for (const std::string jobs : {"1", "4"}) {
      SCOPED_TRACE(testing::Message() << c.what << ", -j " << jobs);
      SetTimeZone("UTC0");
      MemoryFileSystem files;
      files.files["box.pfc"] = c.store;
      const ConversionResult first = RunInMemory({"-j", jobs, "-f", c.format, "box.pfc"}, files);
      ASSERT_EQ(first.status, 0) << first.errors;
      // A copy, because the first run's result is still needed for the expected summary.
      MemoryFileSystem touched = first.files;
      c.touch(touched);
      // Taken after touch, so the second run is held to the renamed or marked files and not to the
      // first run's own.
      const std::map<std::string, std::string> before = MessageFiles(touched);
      SetTimeZone(c.secondZone);
      const ConversionResult second = RunInMemory({"-j", jobs, "-f", c.format, "box.pfc"}, touched);
      SetTimeZone("UTC0");
      EXPECT_EQ(second.status, 0) << second.errors;
      // Nothing of the output is replaced or removed.
      const std::map<std::string, std::string> after = MessageFiles(second.files);
      for (const auto& [path, content] : before) {
        const auto found = after.find(path);
        EXPECT_TRUE(found != after.end() && found->second == content) << path;
      }
      std::size_t added = 0;
      for (const auto& [path, content] : after) added += before.count(path) == 0 ? 1 : 0;
      // A mail added to an mbox file may go into a file that exists, so counting new paths says
      // nothing there.
      if (c.format != "mbox") {
        EXPECT_EQ(added, c.written);
      }
      // What the second run does not write again must be reported as already there.
      const unsigned there = Written(first) - c.written;
      std::string summary = Format(kSummaryWritten, c.written, c.written == 1 ? "mail" : "mails",
                                   first.SummaryDirectory().c_str()) +
                            Format(kSummaryAlreadyThere, there, there == 1 ? "mail" : "mails") + "\n";
      if (c.otherNames) {
        summary = Format(kAlreadyUnderOtherNames, there, there == 1 ? "mail was" : "mails were",
                         first.SummaryDirectory().c_str()) +
                  summary;
      }
      EXPECT_TRUE(second.errors.ends_with(summary)) << second.errors;
      // The ends_with check above would also pass with an unexpected notice in front of the
      // summary, so its absence is checked here.
      EXPECT_EQ(second.errors.find(" under other names (") != std::string::npos, c.otherNames)
          << second.errors;
    }
  }
}

// A mail written again after its file was removed takes the name it had.
TEST_F(KnownMailsRun, AMailRemovedFromTheOutputIsWrittenAgainUnderItsName) {
  MemoryFileSystem files;
  // The three mails share a second, so they are named In_050116_174059.eml, _2 and _3, and "b" has
  // the middle one.
  files.files["box.pfc"] = StoreOf({Received("a"), Received("b"), Received("c")});
  const ConversionResult first = RunInMemory({"box.pfc"}, files);
  MemoryFileSystem touched = first.files;
  const std::string second = InDirectory("mail_anna", "In_050116_174059_2.eml");
  touched.files.erase(second);
  const ConversionResult again = RunInMemory({"box.pfc"}, touched);
  // Compares the whole file system, store and tag log included, so "b" must be back under _2 with
  // the same bytes.
  EXPECT_EQ(again.files.files, first.files.files);
  EXPECT_TRUE(again.errors.ends_with("1 mail written to mail_anna; 2 mails already there\n")) << again.errors;
}

// An empty id means that no Message-ID is found.
struct HeaderCase {
  const char* header;
  const char* id;
};

TEST(MessageIdOfHeader, FindsTheFirstMessageIdOfTheHeaderOnly) {
  // Covers letter case, surrounding blanks, a value on a continuation line, a repeated field, the
  // blank line that ends the header, a longer field name and a missing final newline.
  const std::vector<HeaderCase> cases = {
      {"From: a\r\nMessage-ID: <1@x>\r\nSubject: s\r\n", "<1@x>"},
      {"message-id:   <2@x>  \n", "<2@x>"},
      {"MESSAGE-ID:\n <3@x>\n", "<3@x>"},
      {"Message-ID: <4@x>\nMessage-ID: <5@x>\n", "<4@x>"},
      {"Subject: no id\n", ""},
      {"Subject: s\n\nMessage-ID: <6@x>\n", ""},
      {"X-Message-ID: <7@x>\n", ""},
      {"Message-ID: <8@x>", "<8@x>"},
      {"", ""},
  };
  for (const HeaderCase& c : cases) EXPECT_EQ(MessageIdOfHeader(c.header), c.id) << c.header;
}

// An output directory that is not there holds nothing; the .eml files of
// a folder are those its name, "_" and a digit begin.
TEST_F(KnownMailsRun, ReadsTheMessagesWhereTheMailsOfAFolderGo) {
  MemoryFileSystem files;
  files.files["box.pfc"] = SampleStore();
  KnownMails known(files, OutputFormat::kEml, "mail_Box");
  EXPECT_FALSE(known.AnyIn("In"));
  files.directories.insert("out");
  files.files[InDirectory("out", "In_050116_174059.eml")] = "Message-ID: <1@x>\r\n\r\nbody";
  // After "In_" comes a letter and not a digit, so this file belongs to the folder In_box and not
  // to In.
  files.files[InDirectory("out", "In_box_050116_174059.eml")] = "Message-ID: <2@x>\r\n\r\nbody";
  files.files[InDirectory("out", "notes.txt")] = "Message-ID: <3@x>\r\n\r\n";
  KnownMails found(files, OutputFormat::kEml, "out");
  EXPECT_TRUE(found.AnyIn("In"));
  EXPECT_FALSE(found.AnyIn("Out"));
  // The name the mail would get if written, against which Take tells a file under its own name
  // from one under another.
  const OutputName series{"out", "In_050116_174059", ".eml"};
  EXPECT_EQ(found.Take("In", "<2@x>", series), KnownMails::Found::kNo);
  EXPECT_EQ(found.Take("In", "<3@x>", series), KnownMails::Found::kNo);
  // A find uses the file up, so asking again for the same id gives kNo. That is how a mail held
  // twice by the store needs two files.
  EXPECT_EQ(found.Take("In", "<1@x>", series), KnownMails::Found::kUnderItsName);
  EXPECT_EQ(found.Take("In", "<1@x>", series), KnownMails::Found::kNo);
  // The miss under In did not use this file up. Its name does not begin with the stem In_box_1, so
  // it counts as found under another name.
  EXPECT_EQ(found.Take("In_box", "<2@x>", OutputName{"out", "In_box_1", ".eml"}),
            KnownMails::Found::kUnderAnotherName);
}

}  // namespace
}  // namespace filcabex
