// Mailbox names and store paths converted on disk, on every platform: the
// directory a mailbox name gives and the files in it are named alike, and
// every mail is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "common/byte_io.h"
#include "common/console_messages.h"
#include "common/paths.h"
#include "common/terminal_text.h"
#include "support/pfc_builder.h"
#include "support/run_on_disk.h"
#include "support/temp_dir.h"
#include "support/time_zone.h"
#include "support/whole_file.h"

namespace filcabex {
namespace {

namespace fs = std::filesystem;

std::string StoreOf(const std::string& mailbox) {
  using namespace pfc;
  Store store;
  store.mailboxName = mailbox;
  store.records.push_back(Mail({Int32(19, 0), SendTime(1104580800), From("anna@example.org"), Subject("a")}));
  store.records.push_back(Mail({Int32(19, 0), SendTime(1104584400), SentFrom("me@example.org"), Subject("b")}));
  return store.Build();
}

// What a conversion on disk made: the run's status, the directory made for
// the mailbox and the names of the files in it.
struct DiskConversion {
  int status = -1;
  fs::path mailDir;
  std::set<std::string> mails;
  std::string errors;
};

// Converts `bytes` lying at `storeName` in `dir`, a directory of its own.
DiskConversion Convert(const TempDir& dir, const std::string& bytes, const fs::path& storeName) {
  const fs::path store = dir.Path() / storeName;
  WriteWholeFile(store, bytes);
  DiskConversion result;
  const DiskRun run = RunOnDisk({ArgumentFor(store)});
  result.status = run.status;
  result.errors = run.errors;
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    if (entry.is_directory()) result.mailDir = entry.path().filename();
  }
  if (!result.mailDir.empty()) {
    for (const auto& entry : fs::directory_iterator(dir.Path() / result.mailDir)) {
      result.mails.insert(PathText(entry.path().filename()));
    }
  }
  // Nothing to report but the summary, which names the directory.
  const auto count = static_cast<unsigned>(result.mails.size());
  EXPECT_EQ(run.errors, Format(kSummaryWritten, count, count == 1 ? "mail" : "mails",
                               PathText(dir.Path() / result.mailDir).c_str()) +
                            "\n");
  return result;
}

class DiskPaths : public testing::Test {
 protected:
  void SetUp() override { SetTimeZone("UTC0"); }
};

TEST_F(DiskPaths, MailboxNamesBecomeDirectoriesThatHoldTheirMails) {
  struct Case {
    const char* name;
    std::string mailbox;
    std::string directory;  // its characters as Windows-1252 bytes
    std::string utf8;       // the same in UTF-8: the name on disk on POSIX
  };
  const std::vector<Case> cases = {
      {"ISO-8859-1 letters", "M\xE4rz \xDC" "bersicht \xFF", "mail_M\xE4rz \xDC" "bersicht \xFF",
       "mail_M\xC3\xA4rz \xC3\x9C" "bersicht \xC3\xBF"},
      {"C1 bytes", "Kosten \x80 \x85\x9F", "mail_Kosten \x80 \x85\x9F",
       "mail_Kosten \xE2\x82\xAC \xE2\x80\xA6\xC5\xB8"},
      {"C1 bytes Windows-1252 leaves unassigned", "Leer \x81\x9D", "mail_Leer \x81\x9D",
       "mail_Leer \xC2\x81\xC2\x9D"},
      {"umlauts, quotes and an ampersand", "Postf\xE4" "cher & \x84" "Alt\x93", "mail_Postf\xE4" "cher & \x84" "Alt\x93",
       "mail_Postf\xC3\xA4" "cher & \xE2\x80\x9E" "Alt\xE2\x80\x9C"},
      {"a dot at the end", "Ende.", "mail_Ende_", "mail_Ende_"},
      {"a blank at the end", "Ende ", "mail_Ende_", "mail_Ende_"},
      {"dots and blanks at the end", "Ende. .", "mail_Ende___", "mail_Ende___"},
      {"reserved characters", "a:b*c?d\"e<f>g|h/i\\j", "mail_a_b_c_d_e_f_g_h_i_j", "mail_a_b_c_d_e_f_g_h_i_j"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const DiskConversion run = Convert(dir, StoreOf(c.mailbox), "box.pfc");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(PathText(run.mailDir), c.directory);
    EXPECT_EQ(run.mails, (std::set<std::string>{"In_050101_120000.eml", "Out_050101_130000.eml"}));
#if !defined(_WIN32)
    EXPECT_EQ(run.mailDir.native(), c.utf8);
    // The summary line as a UTF-8 terminal shows it names the directory as
    // it is on disk, so that the path a user copies from it works (a
    // terminal shows control characters as "?").
    std::string shown;
    AppendForTerminal(run.errors, true, shown);
    const bool controls = c.directory.find_first_of("\x81\x8D\x8F\x90\x9D") != std::string::npos;
    EXPECT_EQ(shown.find("/" + c.utf8 + "\n") != std::string::npos, !controls) << shown;
#endif
  }
}

TEST_F(DiskPaths, StorePathsWithLettersOfAnyScript) {
  // "Ωmega.pfc" and "Jörg.pfc" in UTF-8 (on Windows: the characters).
  for (const char* name : {"\xCE\xA9mega.pfc", "J\xC3\xB6rg.pfc"}) {
    SCOPED_TRACE(name);
    const TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const DiskConversion run = Convert(dir, StoreOf("box"), PathFromArgument(name));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(PathText(run.mailDir), "mail_box");
    EXPECT_EQ(run.mails.size(), 2u);
    fs::path log = PathFromArgument(name);
    log += PathFromStoreText(".txt");
    EXPECT_TRUE(fs::exists(dir.Path() / log));
  }
}

}  // namespace
}  // namespace filcabex
