#include "driver/message_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/console_messages.h"
#include "common/output_file.h"
#include "common/paths.h"
#include "support/pfc_builder.h"
#include "support/run_in_memory.h"
#include "support/time_zone.h"

namespace filcabex {
namespace {

using pfc::Mail;
using pfc::Store;

constexpr std::int32_t kSecond = 1105897259;  // 2005-01-16 17:40:59 UTC

// A store whose messages print while they are rendered (a picture whose
// reference cannot be rewritten, written on its own and embedded in the
// mails that forward it), of one name series (mails of one second) and of
// many, in both passes.
std::string MixedStore() {
  const std::string picture = "<BINARY><DATA ID=\"p\" SIZE=\"4\">\x01\x02\x03\x04</DATA></BINARY>";
  const std::string broken = "<HTML><BODY SRC=\"p.gif\" ID=\"p\" DATASIZE=\"4\">x\r\n<IMG SRC=\"p.gif\" ID=\"p\"";
  Store store;
  store.mailboxName = "anna";
  for (int i = 0; i < 60; ++i) {
    std::vector<pfc::Item> items = {pfc::SendTime(kSecond + (i % 3 == 0 ? 0 : i)),
                                    pfc::Subject("mail " + std::to_string(i))};
    if (i % 4 == 0) items.insert(items.begin(), pfc::Int32(19, i % 8 == 0 ? 0 : 1));  // In and Out
    if (i % 10 == 5) {
      items.push_back(pfc::BodyKind(0));
      items.push_back(pfc::Body(broken));
      items.push_back(pfc::Body(picture));
    }
    if (i % 7 == 1) items.push_back(pfc::MailId(100 + i));
    if (i % 7 == 2 && i > 7) items.push_back(pfc::ForwardedId(100 + i - 8));
    store.records.push_back(Mail(std::move(items)));
  }
  return store.Build();
}

struct Case {
  std::string what;
  FileFaults faults;
  std::string_view shows;  // what the console or standard error then says
};

std::string InBox(const std::string& name) { return InDirectory("mail_anna", name); }

// Every number of threads writes the same files and prints the same, in
// the same order, as one thread: rendering messages, files that cannot be
// opened, files cut short and removed, names taken by other files, and the
// unfinished files of an earlier run that the run removes.
TEST(MessagePoolRuns, TheSameRunAtEveryNumberOfThreads) {
  SetTimeZone("UTC0");
  const std::string store = MixedStore();
  const std::vector<Case> cases = {
      {"nothing fails", {}, "mails written to"},
      {"files that cannot be opened",
       {.unwritable = {InBox("Root_050116_174059.eml"), InBox("Root_050116_174059_3.eml"),
                       InBox("Root_050116_174106.eml")}},
       MessageStart(kCantOpenMessageFile)},
      {"a disk that fills up", {.writeLimit = 700}, MessageStart(kCantWriteMessageFile)},
      {"files that lose what they are given",
       {.losing = {InBox("Root_050116_174059_2.eml"), InBox("In_050116_174059.eml")}},
       MessageStart(kCantWriteMessageFile)},
      {"names that other files take meanwhile",
       {.appearing = {{InBox("Root_050116_174059.eml"), "other"}, {InBox("Root_050116_174059_2.eml"), "x"}}},
       "holds another mail"},
      {"closings learnt late", {.lateClosings = true}, "mails written to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = [&](const char* jobs) {
      MemoryFileSystem files;
      files.files["box.pfc"] = store;
      files.directories.insert("mail_anna");
      files.files[InBox(TemporaryName(4242, 1))] = "cut";
      return RunInMemory({"-j", jobs, "box.pfc"}, std::move(files), c.faults);
    };
    const ConversionResult one = run("1");
    ASSERT_NE(one.console.find(MessageStart(kImageDataError)), std::string::npos) << one.console;
    ASSERT_NE(one.errors.find("unfinished file"), std::string::npos) << one.errors;
    ASSERT_NE((one.console + one.errors).find(c.shows), std::string::npos) << one.console << one.errors;
    for (const char* jobs : {"2", "8"}) {
      SCOPED_TRACE(testing::Message() << "-j " << jobs);
      const ConversionResult more = run(jobs);
      EXPECT_EQ(more.status, one.status);
      EXPECT_EQ(more.console, one.console);
      EXPECT_EQ(more.errors, one.errors);
      EXPECT_EQ(more.files.files, one.files.files);
      EXPECT_EQ(more.files.times, one.files.times);
    }
  }
}

// A file that cannot be opened still takes its name: the next mail of the
// series gets the next one. A kept mail counts as written from the start
// of its writing, so a mail embedded after a failed open is the same as
// after a file that opened.
TEST(MessagePoolRuns, AFailedOpenTakesItsName) {
  SetTimeZone("UTC0");
  Store store;
  store.mailboxName = "anna";
  store.records.push_back(Mail({pfc::SendTime(kSecond), pfc::Subject("a")}));
  store.records.push_back(Mail({pfc::SendTime(kSecond), pfc::Subject("b")}));
  store.records.push_back(Mail({pfc::SendTime(kSecond), pfc::Subject("c"), pfc::MailId(7)}));
  store.records.push_back(Mail({pfc::SendTime(kSecond + 1), pfc::Subject("d"), pfc::ForwardedId(7)}));
  const std::string bytes = store.Build();
  const ConversionResult clean = ConvertInMemory(bytes);
  const std::string first = InBox("Root_050116_174059.eml");
  const std::string kept = InBox("Root_050116_174059_3.eml");
  const std::string forwarding = InBox("Root_050116_174100.eml");
  for (const char* jobs : {"1", "2", "8"}) {
    SCOPED_TRACE(testing::Message() << "-j " << jobs);
    const ConversionResult r = ConvertInMemory(bytes, "box.pfc", {.unwritable = {first, kept}}, {"-j", jobs});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.files.files.count(first), 0u);
    EXPECT_EQ(r.File(InBox("Root_050116_174059_2.eml")), clean.File(InBox("Root_050116_174059_2.eml")));
    EXPECT_EQ(r.files.files.count(kept), 0u);
    EXPECT_EQ(r.File(forwarding), clean.File(forwarding));
    EXPECT_EQ(r.errors, "filcabex: " + first + ": Permission denied\nfilcabex: " + kept +
                            ": Permission denied\nfilcabex: 2 mails written to mail_anna; 2 mails not written\n");
  }
}

}  // namespace
}  // namespace filcabex
