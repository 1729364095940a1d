#include "common/local_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/time_zone.h"
#include "support/whole_file.h"

namespace filcabex {
namespace {

// The offset from UTC comes from the local calendar day, hour, minute and
// second: every month of every year of the send times (January and
// February count to the year before in the day count), the summer hour
// added where the zone has one.
TEST(LocalTime, OffsetFromUtcInEveryMonth) {
  for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
    SCOPED_TRACE(zone);
    SetTimeZone(zone);
    const std::int64_t standard = zone[0] == 'U' ? 0 : 3600;
    std::vector<bool> monthSeen(12, false);
    // A step of a little over eleven days lands on every day of the month
    // and every hour over the years.
    for (std::int64_t t = 0; t <= 0x7FFFFFFF; t += 11 * 86400 + 3599) {
      const std::optional<std::tm> local = LocalTime(t);
      ASSERT_TRUE(local.has_value()) << t;
      monthSeen[static_cast<std::size_t>(local->tm_mon)] = true;
      const std::int64_t expected = standard + (local->tm_isdst > 0 ? 3600 : 0);
      ASSERT_EQ(UtcOffset(*local, t), expected) << t << " " << local->tm_year + 1900 << "-"
                                                << local->tm_mon + 1 << "-" << local->tm_mday;
    }
    EXPECT_EQ(std::count(monthSeen.begin(), monthSeen.end(), true), 12);
  }
}

// A rule for the C library of POSIX systems, and for the Windows runtime,
// which takes exactly three characters for the name.
TEST(LocalTime, PosixRulesAreToldFromNames) {
  struct Case {
    const char* tz;
    bool rule;
    bool windowsRule;
  };
  const std::vector<Case> cases = {
      {"UTC0", true, true},
      {"EST5EDT", true, true},
      {"CET-1CEST,M3.5.0,M10.5.0/3", true, true},
      {"GMT+3", true, true},
      {"JST-9", true, true},
      {"<+0330>-3:30", true, false},
      {"<UTC-3>3", true, false},
      {"ABC+25", true, true},  // the library caps the hours
      {"CEST-2", true, false},  // Windows reads "CES" and then no offset
      {"Nowhere/Fake", false, false},
      {"Europe/Berlin", false, false},
      {"UTC", false, false},  // no offset: a zone file's name
      {"AB1", false, false},  // a name needs three letters
      {"<AB>1", false, false},
      {"<A/B>1", false, false},
      {"<+0330-3", false, false},
      {"CET-", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPosixTimeZoneRule(c.tz), c.rule) << c.tz;
    EXPECT_EQ(IsWindowsTimeZoneRule(c.tz), c.windowsRule) << c.tz;
  }
}

TEST(LocalTime, UnknownTimeZoneNamesNeitherARuleNorAZoneFile) {
  TempDir temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::filesystem::path zones = temp.Path() / "zoneinfo";
  const std::filesystem::path other = temp.Path() / "other";
  std::filesystem::create_directories(zones / "Europe");
  std::filesystem::create_directories(other);
  WriteWholeFile(zones / "Europe" / "Berlin", std::string("TZif2\0\0\0", 8));
  WriteWholeFile(other / "Fake", std::string("TZif3\0\0\0", 8));
  WriteWholeFile(zones / "NotAZone", "# only text\n");
  const std::vector<std::filesystem::path> directories = {"", zones, other};
  const std::string absolute = (zones / "Europe" / "Berlin").string();
  const std::string colonAbsolute = ":" + absolute;

  struct Case {
    std::optional<std::string_view> tz;
    bool unknown;
  };
  const std::vector<Case> cases = {
      {std::nullopt, false},  // the system's zone
      {"", false},            // UTC, as the library reads it
      {":", false},
      {"UTC0", false},
      {"CET-1CEST,M3.5.0,M10.5.0/3", false},
      {":UTC0", false},
      {"Europe/Berlin", false},
      {":Europe/Berlin", false},
      {"Fake", false},  // in the second directory
      {absolute, false},
      {colonAbsolute, false},
      {"Nowhere/Fake", true},
      {":Nowhere/Fake", true},
#if !defined(_WIN32)
      {"europe/berlin", true},  // file names differ in case here
#endif
      {"Europe", true},    // a directory
      {"NotAZone", true},  // a file that is no zone file
      {"Europe/Berlin/", true},
      {"/no/such/zone", true},
  };
  for (const Case& c : cases) {
    const std::string shown = c.tz ? std::string(*c.tz) : "(unset)";
    const std::optional<std::string> unknown = UnknownTimeZone(c.tz, directories);
    EXPECT_EQ(unknown.has_value(), c.unknown) << shown;
    if (unknown) {
      EXPECT_EQ(*unknown, *c.tz) << "the warning names TZ as it is set";
    }
  }
}

}  // namespace
}  // namespace filcabex
