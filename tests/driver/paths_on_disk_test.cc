// Mailbox names and store paths converted on disk, on every platform: the
// directory a mailbox name gives and the files in it are named alike, and
// every mail is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "common/file_system.h"
#include "common/paths.h"
#include "driver/conversion_run.h"
#include "support/pfc_builder.h"
#include "support/time_zone.h"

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

// A directory of its own below the system's temporary directory.
class DiskPaths : public testing::Test {
 protected:
  void SetUp() override {
    SetTimeZone("UTC0");
    std::random_device random;
    dir_ = fs::temp_directory_path() / PathFromStoreText("filcabex_paths_" + std::to_string(random()));
    ASSERT_TRUE(fs::create_directory(dir_));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Converts `store` lying at `storeName` in the directory; returns the
  // run's status and the names in the directory made for the mailbox.
  int Convert(const std::string& bytes, const fs::path& storeName, fs::path& mailDir,
              std::set<std::string>& mails) {
    const fs::path store = dir_ / storeName;
    {
      std::ofstream out(store, std::ios::binary);
      out << bytes;
    }
    DiskFileSystem files;
    StringSink console;
    StringSink errors;
    RunOptions options;
    options.errors = &errors;
    const int status = RunConversion({PathArgument(store)}, files, console, options);
    EXPECT_EQ(errors.Text(), "");
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.is_directory()) mailDir = entry.path().filename();
    }
    if (!mailDir.empty()) {
      for (const auto& entry : fs::directory_iterator(dir_ / mailDir)) mails.insert(PathText(entry.path().filename()));
    }
    return status;
  }

  // The argument that names `path`, as the program hands it over.
  static std::string PathArgument(const fs::path& path) {
#if defined(_WIN32)
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
#else
    return path.string();
#endif
  }

  fs::path dir_;
};

TEST_F(DiskPaths, MailboxNamesBecomeDirectoriesThatHoldTheirMails) {
  struct Case {
    const char* name;
    std::string mailbox;
    std::string directory;  // its characters as ISO-8859-1 bytes
  };
  const std::vector<Case> cases = {
      {"ISO-8859-1 letters", "M\xE4rz \xDC" "bersicht \xFF", "mail_M\xE4rz \xDC" "bersicht \xFF"},
      {"C1 bytes", "Kosten \x80 \x85\x9F", "mail_Kosten \x80 \x85\x9F"},
      {"a dot at the end", "Ende.", "mail_Ende_"},
      {"a blank at the end", "Ende ", "mail_Ende_"},
      {"dots and blanks at the end", "Ende. .", "mail_Ende___"},
      {"reserved characters", "a:b*c?d\"e<f>g|h/i\\j", "mail_a_b_c_d_e_f_g_h_i_j"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    fs::path mailDir;
    std::set<std::string> mails;
    EXPECT_EQ(Convert(StoreOf(c.mailbox), "box.pfc", mailDir, mails), 0);
    EXPECT_EQ(PathText(mailDir), c.directory);
    EXPECT_EQ(mails, (std::set<std::string>{"In_050101_120000.eml", "Out_050101_130000.eml"}));
  }
}

TEST_F(DiskPaths, StorePathsWithLettersOfAnyScript) {
  // "Ωmega.pfc" and "Jörg.pfc" in UTF-8 (on Windows: the characters).
  for (const char* name : {"\xCE\xA9mega.pfc", "J\xC3\xB6rg.pfc"}) {
    SCOPED_TRACE(name);
    TearDown();
    SetUp();
    fs::path mailDir;
    std::set<std::string> mails;
    EXPECT_EQ(Convert(StoreOf("box"), PathFromArgument(name), mailDir, mails), 0);
    EXPECT_EQ(PathText(mailDir), "mail_box");
    EXPECT_EQ(mails.size(), 2u);
    fs::path log = PathFromArgument(name);
    log += PathFromStoreText(".txt");
    EXPECT_TRUE(fs::exists(dir_ / log));
  }
}

}  // namespace
}  // namespace filcabex
