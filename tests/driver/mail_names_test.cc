#include "driver/mail_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/paths.h"
#include "support/memory_file_system.h"
#include "support/run_in_memory.h"
#include "support/time_zone.h"

namespace filcabex {
namespace {

constexpr std::int32_t kJan16 = 1105897259;  // 2005-01-16 18:40:59 in CET

class MailNamesTest : public ::testing::Test {
 protected:
  void SetUp() override { SetTimeZone("CET-1CEST,M3.5.0,M10.5.0/3"); }
};

TEST_F(MailNamesTest, FileNamesFromFolderAndLocalTime) {
  MailRecord record;
  record.date = kJan16;
  record.folder.Assign("In");
  EXPECT_EQ(MakeMailFileName(record, "out/mail_x"),
            std::string("out/mail_x") + kNativeSeparator + "In_050116_184059.eml");
  record.folder.Reset();
  EXPECT_EQ(MakeMailFileName(record, "d"), NativePath("d/Root_050116_184059.eml"));
  record.date = 0;
  EXPECT_EQ(MakeMailFileName(record, "d"), NativePath("d/Root_700101_010000.eml"));
  // A recovered mail's series lies in a folder beside its own.
  record.folder.Assign("In");
  EXPECT_EQ(NameStem(record, true), "Recovered-In_700101_010000");
  EXPECT_EQ(MailFolder(record, true), "Recovered-In");
}

// Each stem is a series of its own; a name is taken once.
TEST_F(MailNamesTest, EveryNameOfASeriesIsTakenOnce) {
  MemoryFileSystem disk;
  const MessageFiles files(disk, OutputFormat::kEml, "d");
  MailNamer namer(disk, files, OutputFormat::kEml, "d", "example.test");
  std::vector<std::string> names;
  for (const char* stem : {"In_1", "In_1", "Out_1", "in_1", "In_1"}) {
    names.push_back(PathText(namer.TakeName(stem).Path()));
  }
  EXPECT_EQ(names, (std::vector<std::string>{NativePath("d/In_1.eml"), NativePath("d/In_1_2.eml"),
                                             NativePath("d/Out_1.eml"), NativePath("d/in_1.eml"),
                                             NativePath("d/In_1_3.eml")}));
  // Names in other cases of their letters wait for each other's turn.
  EXPECT_EQ(MailNamer::SeriesKey("In_1"), MailNamer::SeriesKey("in_1"));
  EXPECT_NE(MailNamer::SeriesKey("In_1"), MailNamer::SeriesKey("Out_1"));
}

}  // namespace
}  // namespace filcabex
