// A command line of several stores: each store is converted exactly as a
// run of it alone, one after the other; after them one line on standard
// error adds them up, and the exit status is the worst of them.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "common/console_messages.h"
#include "driver/conversion_run.h"
#include "support/pfc_builder.h"
#include "support/run_in_memory.h"
#include "support/time_zone.h"

namespace filcabex {
namespace {

using pfc::Mail;
using pfc::Record;
using pfc::Store;

// A store of the mailbox `name` holding `mails` mails.
std::string StoreOf(const std::string& name, int mails) {
  Store store;
  store.mailboxName = name;
  for (int i = 0; i < mails; ++i) {
    store.records.push_back(Mail({pfc::SendTime(1105897259 + 60 * i), pfc::Subject(name + std::to_string(i))}));
  }
  return store.Build();
}

// A store one record of which has the wrong signature: status 3.
std::string DamagedStore(const std::string& name) {
  Store store;
  store.mailboxName = name;
  store.records.push_back(Mail({pfc::SendTime(1105897259), pfc::Subject("whole")}));
  Record wrong;
  wrong.signature = std::string("RS\x01\0", 4);
  store.records.push_back(wrong);
  return store.Build();
}

TEST(SeveralStores, EachAsARunOfItAlone) {
  SetTimeZone("UTC0");
  struct Case {
    const char* what;
    std::map<std::string, std::string> stores;  // path -> bytes; "" for a missing one
    std::vector<std::string> order;
    std::vector<std::string> options;
    int status;
    std::string totals;
  };
  const std::vector<Case> cases = {
      {"all good", {{"a.pfc", StoreOf("anna", 2)}, {"b/b.pfc", StoreOf("bert", 1)}}, {"a.pfc", "b/b.pfc"}, {}, 0,
       "filcabex: 2 stores: 3 mails written\n"},
      {"one store alone adds no line", {{"a.pfc", StoreOf("anna", 2)}}, {"a.pfc"}, {}, 0, ""},
      {"one missing",
       {{"a.pfc", StoreOf("anna", 2)}, {"missing.pfc", ""}, {"c.pfc", StoreOf("carl", 1)}},
       {"a.pfc", "missing.pfc", "c.pfc"},
       {},
       1,
       "filcabex: 3 stores: 3 mails written; 1 store failed\n"},
      {"one damaged", {{"a.pfc", StoreOf("anna", 1)}, {"d.pfc", DamagedStore("dora")}}, {"a.pfc", "d.pfc"}, {}, 3,
       "filcabex: 2 stores: 2 mails written; 1 store damaged\n"},
      {"a failure outranks damage",
       {{"d.pfc", DamagedStore("dora")}, {"missing.pfc", ""}, {"a.pfc", StoreOf("anna", 1)}},
       {"d.pfc", "missing.pfc", "a.pfc"},
       {},
       1,
       "filcabex: 3 stores: 2 mails written; 1 store failed; 1 store damaged\n"},
      // Into one directory: the second store of the same mailbox finds
      // its mails there; the tag logs of the two are alike.
      {"one store twice", {{"a.pfc", StoreOf("anna", 2)}}, {"a.pfc", "a.pfc"}, {"-o", "out"}, 0,
       "filcabex: 2 stores: 2 mails written; 2 mails already there\n"},
      {"options after the stores", {{"a.pfc", StoreOf("anna", 1)}, {"b.pfc", StoreOf("bert", 1)}},
       {"a.pfc", "b.pfc"}, {"-fmbox"}, 0, "filcabex: 2 stores: 2 mails written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem files;
    files.directories.insert("b");
    for (const auto& [path, bytes] : c.stores) {
      if (!bytes.empty()) files.files[path] = bytes;
    }
    // Each store alone, one run after the other on the same files.
    std::string console;
    std::string errors;
    MemoryFileSystem alone = files;
    for (const std::string& store : c.order) {
      std::vector<std::string> arguments = c.options;
      arguments.push_back(store);
      ConversionResult run = RunInMemory(arguments, std::move(alone));
      console += run.console;
      errors += run.errors;
      alone = std::move(run.files);
    }
    std::vector<std::string> arguments = c.order;
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ConversionResult together = RunInMemory(arguments, files);
    EXPECT_EQ(together.status, c.status) << together.errors;
    EXPECT_EQ(together.console, console);
    EXPECT_EQ(together.errors, errors + c.totals);
    EXPECT_EQ(together.files.files, alone.files);
    EXPECT_EQ(together.files.directories, alone.directories);
  }
}

// An interrupt ends the whole run: the store it came in is ended as a run
// of it alone is, and the stores after it are not begun.
TEST(SeveralStores, AnInterruptEndsTheWholeRun) {
  SetTimeZone("UTC0");
  MemoryFileSystem files;
  files.files["a.pfc"] = StoreOf("anna", 2);
  files.files["b.pfc"] = StoreOf("bert", 3);
  files.files["c.pfc"] = StoreOf("carl", 1);
  struct Case {
    const char* what;
    std::string at;  // the output file whose opening brings the interrupt; "": before the run
    std::string firstWritten;
  };
  const std::vector<Case> cases = {
      {"in the second", NativePath("mail_bert/Root_050116_174059.eml"), "mail_anna"},
      {"before the first", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<int> interrupt{c.at.empty() ? SIGINT : 0};
    FileFaults faults;
    faults.onOpen = [&](const std::string& path) {
      if (path == c.at) interrupt.store(SIGINT);
    };
    const ConversionResult run = RunInMemory({"-j1", "a.pfc", "b.pfc", "c.pfc"}, files, faults, &interrupt);
    EXPECT_EQ(run.status, 128 + SIGINT);
    EXPECT_EQ(run.files.directories.count("mail_carl"), 0u);
    EXPECT_EQ(run.files.files.count("c.pfc.txt"), 0u);
    EXPECT_EQ(run.files.files.count("b.pfc.txt"), 0u);
    // The run ends with the interrupted store's line, without totals.
    const std::size_t last = run.errors.rfind("filcabex: ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(run.errors.compare(last, std::string_view(MessageStart(kInterrupted)).size(), MessageStart(kInterrupted)), 0)
        << run.errors;
    if (!c.firstWritten.empty()) {
      EXPECT_NE(run.errors.find("filcabex: 2 mails written to " + c.firstWritten + "\n"), std::string::npos) << run.errors;
    }
  }
}

// -q: nothing on standard output, standard error as it is.
TEST(SeveralStores, QuietKeepsStandardErrorOnly) {
  SetTimeZone("UTC0");
  MemoryFileSystem files;
  files.files["a.pfc"] = StoreOf("anna", 2);
  files.files["d.pfc"] = DamagedStore("dora");
  const ConversionResult loud = RunInMemory({"a.pfc", "d.pfc", "missing.pfc"}, files);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-q", "a.pfc", "d.pfc", "missing.pfc"},
        std::vector<std::string>{"a.pfc", "d.pfc", "missing.pfc", "--quiet"}}) {
    SCOPED_TRACE(arguments.front());
    const ConversionResult quiet = RunInMemory(arguments, files);
    EXPECT_NE(loud.console, "");
    EXPECT_EQ(quiet.console, "");
    EXPECT_EQ(quiet.errors, loud.errors);
    EXPECT_EQ(quiet.status, loud.status);
    EXPECT_EQ(quiet.files.files, loud.files.files);
  }
}

}  // namespace
}  // namespace filcabex
