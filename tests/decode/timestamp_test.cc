/*
 * Checks how a mail's send time is put together from numeric and text date items. Each test sets a
 * time zone first, because the zone reaches the decoders as shared state and not as an argument,
 * then decodes into a new MailRecord and compares what is left there, mostly along with the tag
 * log and the console text. The outcome depends on what the record already holds: a number may
 * replace an empty date or a local midnight, a text fills only an empty date, and a time of day
 * stays. The order of the decoding calls within a test therefore matters.
 */
#include "decode/timestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "common/console_messages.h"
#include "decode/mail_record.h"
#include "support/time_zone.h"

namespace filcabex {
namespace {

// The sign in such a rule counts westward, so CET-1 lies one hour east of UTC. Summer time runs
// from the last Sunday of March to the last Sunday of October, which is why the June rows lose two
// hours and the January row one.
constexpr const char* kCet = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kUtc = "UTC0";
// Names no switch dates, so the runtime's own US rule applies.
constexpr const char* kEst = "EST5EDT";

// Has to run before decoding: both the summer time hour and the check for a local midnight come
// from the zone in force.
void UseZone(const char* rule) { SetTimeZone(rule); }

// Local midnights in the CET zone, and a time of day, all UTC seconds.
constexpr std::int32_t kCetMidnight20030615 = 1055628000;  // CEST
// 14:30 is 52200 seconds after the midnight above. As it is no local midnight, it also serves as
// the stored date that later items must leave alone.
constexpr std::int32_t kCet20030615At1430 = 1055680200;

// Log, console and date are expected separately because they follow different rules: 65536 is
// logged as days yet converted as seconds, and a date that draws a warning may still be stored.
struct TimestampCase {
  const char* name;
  const char* zone;
  // Version 2 counts seconds from 1980 whatever their size. In the version 0 rows the size
  // decides: 700000000 gains 315532800, while 1136073600 is taken as it is.
  std::uint16_t version;
  // Brings out the TimeBase warning when it disagrees with the value: 900000000 with false and
  // 65537 with true both warn. The flag does not decide the conversion there, as 65537 is still
  // counted from 1980.
  bool timeBaseIs1970;
  // 0 means no date yet. Under UTC, 1055635200 - 3600 is 23:00 and so counts as a time of day,
  // which stays.
  std::int32_t dateBefore;
  // Signed, so -1 is treated as a day count and not as large seconds: (-1 - 25569) * 86400 wraps
  // in 32 bits to 2085719296, and the hour comes off that.
  std::int32_t v;
  // The tag follows the size of the value and not its conversion: 900000000 in version 2 is logged
  // as 1970 though it is counted from 1980. The digits are the value before conversion.
  std::string log;
  std::string console;
  // A negative result, such as the -3600 of day 25569, leaves the earlier date in place although
  // the year warning is printed. An implausible but positive one is stored.
  std::int32_t dateAfter;
};

// Day 37787 is 37787 - 25569 = 12218 days after 1970, or 1055635200; two hours less gives
// 1055628000, midnight in CET. The hour comes off in UTC too, so the result there is 23:00 of the
// day before.
TEST(TimestampDecode, LogsWarnsAndConvertsByTable) {
  // The distance rows fix the limit from a stored midnight: 86400 seconds later passes quietly,
  // 86401 warns. In the last row the day start is -2147483648, and taking off 3600 wraps to
  // 2147480048.
  const std::vector<TimestampCase> cases = {
      {"zero is logged and changes nothing", kCet, 0, false, 0, 0, "[Days]=0x00000000", "", 0},
      {"zero keeps a stored midnight", kCet, 0, false, kCetMidnight20030615, 0,
       "[Days]=0x00000000", "", kCetMidnight20030615},
      // Day counts: UTC midnight less one hour, or two in daylight saving time.
      {"summer day count is local midnight", kCet, 0, false, 0, 37787, "[Days]=0x0000939b", "",
       1055635200 - 7200},
      {"winter day count is local midnight", kCet, 0, false, 0, 37636, "[Days]=0x00009304", "",
       1042588800 - 3600},
      {"day count in UTC lands an hour early", kUtc, 0, false, 0, 37787, "[Days]=0x0000939b", "",
       1055635200 - 3600},
      {"day of the spring switch is still standard time at UTC midnight", kCet, 0, false, 0,
       38074, "[Days]=0x000094ba", "", 1080432000 - 3600},
      {"a day count's year is that of its UTC midnight", kUtc, 0, false, 0, 38718,
       "[Days]=0x0000973e", kImplausibleYear, 1136073600 - 3600},
      // Seconds.
      {"version 0 below the 1970 limit counts from 1980", kCet, 0, false, 0, 700000000,
       "[1980]=0x29b92700", "Ver:0 : 1015532800 / 0x3c87cd00 : ID: 0x00001234\n", 1015532800},
      {"version 2 always counts from 1980", kCet, 2, false, 0, 900000000, "[1970]=0x35a4e900",
       "\nTimeBase-Error: 1970 statt 1980 0x35a4e900\nJahr falsch\n\n", 1215532800},
      {"version 3 with a 1970 TimeBase", kCet, 3, true, 0, kCet20030615At1430,
       "[1970]=0x3eec66c8", "", kCet20030615At1430},
      {"1980 value after a 1970 TimeBase", kCet, 0, true, 0, 65537, "[1980]=0x00010001",
       "\nTimeBase-Error: 1980 statt 1970 0x00010001\n"
       "Ver:0 : 315598337 / 0x12cfa601 : ID: 0x00001234\n",
       315598337},
      {"65536 is logged as days but read as seconds", kCet, 0, false, 0, 65536,
       "[Days]=0x00010000", "Ver:0 : 315598336 / 0x12cfa600 : ID: 0x00001234\n", 315598336},
      {"2006 is implausible but stored", kCet, 0, true, 0, 1136073600, "[1970]=0x43b71b80",
       kImplausibleYear, 1136073600},
      {"the local year decides: 2006 in CET", kCet, 0, true, 0, 1136071800, "[1970]=0x43b71478",
       kImplausibleYear, 1136071800},
      {"the local year decides: 2005 in UTC", kUtc, 0, true, 0, 1136071800, "[1970]=0x43b71478",
       "", 1136071800},
      // Distance to a stored midnight.
      {"exactly one day later", kCet, 0, true, kCetMidnight20030615,
       kCetMidnight20030615 + 86400, "[1970]=0x3eecec60", "", kCetMidnight20030615 + 86400},
      {"more than a day later", kCet, 0, true, kCetMidnight20030615,
       kCetMidnight20030615 + 86401, "[1970]=0x3eecec61", kImplausibleYear,
       kCetMidnight20030615 + 86401},
      {"more than a day earlier", kCet, 0, true, kCetMidnight20030615,
       kCetMidnight20030615 - 86401, "[1970]=0x3eea495f", kImplausibleYear,
       kCetMidnight20030615 - 86401},
      // A stored time of day is final, but the item is still logged and warned.
      {"day count after a time of day", kCet, 0, false, kCet20030615At1430, 37787,
       "[Days]=0x0000939b", "", kCet20030615At1430},
      {"warning still printed before the stored time wins", kCet, 0, false, kCet20030615At1430,
       900000000, "[1970]=0x35a4e900", "\nTimeBase-Error: 1970 statt 1980 0x35a4e900\n",
       kCet20030615At1430},
      {"a UTC day count is no midnight there", kUtc, 0, true, 1055635200 - 3600,
       kCet20030615At1430, "[1970]=0x3eec66c8", "", 1055635200 - 3600},
      // Results that wrap in 32 bits.
      {"last day count before the wrap is negative", kCet, 0, false, kCetMidnight20030615, 65535,
       "[Days]=0x0000ffff", kImplausibleYear, kCetMidnight20030615},
      {"the day of 1970-01-01 gives a time before 1970", kCet, 0, false, 0, 25569,
       "[Days]=0x000063e1", kImplausibleYear, 0},
      {"day count past 2038 wraps negative", kCet, 0, false, 0, 50425, "[Days]=0x0000c4f9",
       kImplausibleYear, 0},
      {"1980 seconds that wrap negative", kCet, 2, true, kCetMidnight20030615, 1900000000,
       "[1970]=0x713fb300", kImplausibleYear, kCetMidnight20030615},
      {"negative day count wraps into 2036", kCet, 0, false, 0, -1, "[Days]=0xffffffff",
       kImplausibleYear, 2085719296 - 3600},
      {"day start at the lowest time wraps to 2038", kCet, 0, false, 0, -2130680863,
       "[Days]=0x810063e1", kImplausibleYear, 2147480048},
  };
  for (const TimestampCase& c : cases) {
    SCOPED_TRACE(c.name);
    UseZone(c.zone);
    MailRecord record;
    record.date = c.dateBefore;
    // Shows up as the ID in the console line printed for version 0 values counted from 1980.
    record.mailId = 0x1234;
    RecordDecodeState state;
    state.version = c.version;
    state.timeBaseIs1970 = c.timeBaseIs1970;
    StringSink tagLog;
    StringSink console;
    DecodeTimestamp(c.v, record, state, tagLog, console);
    EXPECT_EQ(tagLog.Text(), c.log);
    EXPECT_EQ(console.Text(), c.console);
    EXPECT_EQ(record.date, c.dateAfter);
  }
}

// A day count decoded in `zone` on a record without a time.
struct DayCountCase {
  const char* name;
  const char* zone;
  std::int32_t v;
  std::string console;
  // One hour below UTC midnight in standard time and two in summer time, in the US zone as well:
  // its five hours' distance from UTC plays no part.
  std::int32_t dateAfter;
};

// Uses a default state and an empty record, so that within a test only the zone and the value make
// the rows differ.
void ExpectDayCounts(const std::vector<DayCountCase>& cases) {
  for (const DayCountCase& c : cases) {
    SCOPED_TRACE(c.name);
    UseZone(c.zone);
    MailRecord record;
    RecordDecodeState state;
    StringSink tagLog;
    StringSink console;
    DecodeTimestamp(c.v, record, state, tagLog, console);
    // The cast prints the value's bit pattern, as the tag log does: 39152 becomes 0x000098f0.
    EXPECT_EQ(tagLog.Text(), Format("[Days]=0x%08x", static_cast<std::uint32_t>(c.v)));
    EXPECT_EQ(console.Text(), c.console);
    EXPECT_EQ(record.date, c.dateAfter);
  }
}

// Summer time in the US began on 2007-03-11 (dates every C runtime reads):
// at that day's UTC midnight it had not begun, at the next one it had.
TEST(TimestampDecode, DayCountsAroundTheUsSpringSwitch) {
  // 39152 - 25569 = 13583 days is UTC midnight on 11 March, still 19:00 on the 10th in this zone.
  // The year 2007 draws the warning in both rows.
  ExpectDayCounts({
      {"day of the spring switch", kEst, 39152, kImplausibleYear, 1173571200 - 3600},
      {"day after the spring switch", kEst, 39153, kImplausibleYear, 1173657600 - 7200},
  });
}

// Summer time in CET began on 2004-03-28 (that day's count is in the table
// above).
TEST(TimestampDecode, DayCountsAroundTheEuropeanSpringSwitch) {
  // A runtime with other switch dates could still hold 29 March for standard time and take off one
  // hour, failing the row for a reason outside the decoder.
  if (!kRuntimeReadsSwitchDates) {
    GTEST_SKIP() << "the C runtime does not read the European switch dates of a time-zone rule";
  }
  // 38075 - 25569 = 12506 days is 1080518400, which is already 02:00 summer time in CET.
  ExpectDayCounts({
      {"day after the spring switch", kCet, 38075, "", 1080518400 - 7200},
  });
}

// The day count of 2003-06-15, then the seconds of 14:30 that day.
TEST(TimestampDecode, SecondsReplaceADayCountOnlyWhereItIsLocalMidnight) {
  struct Zone {
    const char* rule;
    std::int32_t expected;
  };
  // In CET the day count becomes 1055628000, a local midnight that the seconds replace. In UTC it
  // becomes 1055631600, 23:00 on 14 June, which passes for a time of day, so the seconds do not
  // change it.
  for (const Zone zone : {Zone{kCet, kCet20030615At1430}, Zone{kUtc, 1055635200 - 3600}}) {
    SCOPED_TRACE(zone.rule);
    UseZone(zone.rule);
    MailRecord record;
    RecordDecodeState state;
    // Agrees with the 1970 seconds decoded second, so that no TimeBase warning upsets the check
    // for an empty console.
    state.timeBaseIs1970 = true;
    StringSink tagLog;
    StringSink console;
    DecodeTimestamp(37787, record, state, tagLog, console);
    DecodeTimestamp(kCet20030615At1430, record, state, tagLog, console);
    EXPECT_EQ(record.date, zone.expected);
    // Both items are logged in either zone, also where the second leaves the date alone.
    EXPECT_EQ(tagLog.Text(), "[Days]=0x0000939b[1970]=0x3eec66c8");
    EXPECT_EQ(console.Text(), "");
  }
}

struct TextDateCase {
  const char* zone;
  std::string text;
  // A date already present, even a midnight that a number could replace, keeps the text from being
  // stored as the date.
  std::int32_t dateBefore;
  std::int32_t dateAfter;
};

// 14:07 on 5 March 1999 is 920642820 in UTC and 3600 less in CET. Text that does not scan still
// stores a date, since day 0 of month -1 of 2000 normalises to 30 November 1999. An embedded NUL
// ends the text, so that row yields 00:00 of its day, 920588400.
TEST(TimestampTextDate, ReadsTheTextAsLocalTime) {
  const std::vector<TextDateCase> cases = {
      {kCet, "05.03.99 14:07:00", 0, 920642820 - 3600},
      {kUtc, "05.03.99 14:07:00", 0, 920642820},
      {kCet, "05.03.04 14:07:00", 0, 1078495620 - 3600},
      {kCet, "05.07.03 12:00:00", 0, 1057406400 - 7200},  // the library finds summer time
      {kCet, "5.3.99 9:07:00", 0, 920642820 - 3600 - 5 * 3600},
      // Fields that do not scan stay 0: day 0 of month -1 of 2000.
      {kCet, "garbage", 0, 943920000 - 3600},
      {kUtc, "garbage", 0, 943920000},
      {kCet, std::string("05.03.99\0 14:07:00", 18), 0, 920588400},
      {kCet, "05.03.99 14:07:00", kCetMidnight20030615, kCetMidnight20030615},
      // Not representable as a time from 1970 to 2038: nothing is stored.
      {kCet, "01.01.70 00:00:00", 0, 0},
      {kCet, "01.01.69 00:00:00", 0, 0},
  };
  for (const TextDateCase& c : cases) {
    SCOPED_TRACE(c.text);
    SCOPED_TRACE(c.zone);
    UseZone(c.zone);
    MailRecord record;
    record.date = c.dateBefore;
    DecodeTextDate(c.text, record);
    EXPECT_EQ(record.date, c.dateAfter);
  }
}

// The state and both sinks serve all three records, so the console check at the end covers every
// call made here.
TEST(TimestampTextDate, MeetsTheNumericSendTime) {
  UseZone(kCet);
  RecordDecodeState state;
  state.timeBaseIs1970 = true;
  StringSink tagLog;
  StringSink console;

  // A text date at midnight yields to the number, one with a time of day
  // does not.
  MailRecord midnight;
  DecodeTextDate("15.06.03 00:00:00", midnight);
  ASSERT_EQ(midnight.date, kCetMidnight20030615);
  DecodeTimestamp(kCet20030615At1430, midnight, state, tagLog, console);
  EXPECT_EQ(midnight.date, kCet20030615At1430);

  MailRecord timed;
  DecodeTextDate("15.06.03 09:00:00", timed);
  DecodeTimestamp(kCet20030615At1430, timed, state, tagLog, console);
  EXPECT_EQ(timed.date, kCetMidnight20030615 + 9 * 3600);

  // The number first: the text is ignored.
  MailRecord numbered;
  DecodeTimestamp(kCet20030615At1430, numbered, state, tagLog, console);
  DecodeTextDate("05.03.99 14:07:00", numbered);
  EXPECT_EQ(numbered.date, kCet20030615At1430);
  EXPECT_EQ(console.Text(), "");
}

// What the store holds for the send time is kept item by item, also where
// an item does not change `date`: the same in every time zone.
TEST(TimestampStored, EveryItemIsKeptAsStored) {
  for (const char* zone : {"UTC0", kCet}) {
    SCOPED_TRACE(zone);
    UseZone(zone);
    RecordDecodeState state;
    StringSink tagLog;
    StringSink console;
    MailRecord record;
    // An item is kept with the version in force when it is decoded, so the version changes between
    // the two numbers to tell them apart.
    state.version = 2;
    DecodeTimestamp(37787, record, state, tagLog, console);
    // The length 22 takes in the NUL and the four letters behind it, while the kept text ends
    // before the NUL. The day count has already set the date, so this item adds to sendTimes
    // without changing it.
    DecodeTextDate(std::string_view("15.06.03 09:00:00\0junk", 22), record);
    state.version = 3;
    DecodeTimestamp(kCet20030615At1430, record, state, tagLog, console);
    // Stops the test if an item was not kept, because the references below index all three.
    ASSERT_EQ(record.sendTimes.size(), 3u);
    const StoredSendTime& first = record.sendTimes[0];
    const StoredSendTime& second = record.sendTimes[1];
    const StoredSendTime& third = record.sendTimes[2];
    EXPECT_FALSE(first.isText);
    EXPECT_EQ(first.version, 2);
    EXPECT_EQ(first.value, 37787);
    EXPECT_TRUE(second.isText);
    EXPECT_EQ(second.text, "15.06.03 09:00:00");
    EXPECT_FALSE(third.isText);
    EXPECT_EQ(third.version, 3);
    EXPECT_EQ(third.value, kCet20030615At1430);
  }
}

}  // namespace
}  // namespace filcabex
