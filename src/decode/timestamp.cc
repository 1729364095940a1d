#include "decode/timestamp.h"

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "common/console_messages.h"
#include "common/local_time.h"
#include "common/text.h"

namespace filcabex {
namespace {

constexpr std::int32_t kLargestLoggedDayCount = 65536;
constexpr std::int32_t kFirstSecondsValue = 65536;
constexpr std::int32_t kFirst1970Value = 800000000;
constexpr std::uint32_t kEpoch1980 = 315532800;
constexpr std::uint32_t kSecondsPerDay = 86400;
// -25569 days (1899-12-30 to 1970-01-01) in seconds, as the stored 32-bit
// arithmetic sees it: v * 86400 + this = (v - 25569) * 86400, modulo 2^32.
constexpr std::uint32_t kDayCountOffset = 2085805696;
constexpr std::int64_t kLargestStep = 86400;
constexpr int kLastPlausibleYear = 105;  // 2005, counted from 1900

// The store computes in 32 bits and lets the sums wrap; unsigned arithmetic
// wraps the same way without undefined behaviour.
std::int32_t Wrap(std::uint32_t value) { return static_cast<std::int32_t>(value); }

bool UsesEpoch1970Limit(std::uint16_t version) {
  return version == 0 || version == 1 || version == 3;
}

}  // namespace

void DecodeTimestamp(std::int32_t v, MailRecord& record, const RecordDecodeState& state,
                     ByteSink& tagLog, ByteSink& console) {
  record.sendTimes.push_back({false, state.version, v, {}});
  const std::uint32_t bits = static_cast<std::uint32_t>(v);
  if (v <= kLargestLoggedDayCount) {
    Print(tagLog, "[Days]=0x%08x", bits);
  } else if (v >= kFirst1970Value) {
    Print(tagLog, "[1970]=0x%08x", bits);
    if (!state.timeBaseIs1970) Print(console, kTimeBase1970Not1980, bits);
  } else {
    Print(tagLog, "[1980]=0x%08x", bits);
    if (state.timeBaseIs1970) Print(console, kTimeBase1980Not1970, bits);
  }

  // A stored time with a time of day is final; one on local midnight came
  // from a day count (or a bare text date) and yields to a finer value.
  if (record.date != 0) {
    const std::optional<std::tm> stored = LocalTime(record.date);
    if (!stored || stored->tm_hour != 0 || stored->tm_min != 0 || stored->tm_sec != 0) return;
  }
  if (v == 0) return;

  std::int32_t t = 0;
  // The year of the plausibility test: of the day's start for a day count,
  // of the result for seconds. Nothing when that time has no local time.
  std::optional<std::tm> judged;
  if (v < kFirstSecondsValue) {
    const std::int32_t t0 = Wrap(bits * kSecondsPerDay + kDayCountOffset);
    // The day's UTC midnight moved back by the zone's offset, one hour in
    // standard time and two in daylight saving time, gives local midnight
    // where the store was written.
    std::uint32_t back = 3600;
    if (t0 >= 0) {
      judged = LocalTime(t0);
      if (judged && judged->tm_isdst > 0) back = 7200;
    }
    t = Wrap(static_cast<std::uint32_t>(t0) - back);
  } else if (UsesEpoch1970Limit(state.version)) {
    if (v >= kFirst1970Value) {
      t = v;
    } else {
      t = Wrap(bits + kEpoch1980);
      Print(console, kReadFrom1980, static_cast<int>(state.version), t,
            static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(record.mailId));
    }
  } else {
    t = Wrap(bits + kEpoch1980);
  }

  if (t < 0) {
    // No time before 1970 can be stored; the old value stays.
    console.Write(kImplausibleYear);
    return;
  }
  if (v >= kFirstSecondsValue) judged = LocalTime(t);

  bool plausible = judged && judged->tm_year <= kLastPlausibleYear;
  if (record.date != 0) {
    const std::int64_t step = static_cast<std::int64_t>(t) - record.date;
    if (step > kLargestStep || step < -kLargestStep) plausible = false;
  }
  if (!plausible) console.Write(kImplausibleYear);
  record.date = t;
}

void DecodeTextDate(std::string_view text, MailRecord& record) {
  record.sendTimes.push_back({true, 0, 0, std::string(UpToZero(text))});
  if (record.date != 0) return;

  // sscanf needs the zero-terminated form.
  const std::string terminated(UpToZero(text));
  int day = 0;
  int month = 0;
  int year = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  // Fields that do not scan keep 0; the count of scanned fields is of no
  // interest, mktime normalizes whatever came out.
  (void)std::sscanf(terminated.c_str(), "%2d.%2d.%2d %2d:%2d:%2d", &day, &month, &year, &hour,
                    &minute, &second);

  std::tm broken{};
  broken.tm_mday = day;
  broken.tm_mon = month - 1;
  broken.tm_year = year < 70 ? year + 100 : year;
  broken.tm_hour = hour;
  broken.tm_min = minute;
  broken.tm_sec = second;
  broken.tm_isdst = -1;

  const std::optional<std::int64_t> seconds = MakeLocalTime(broken);
  if (!seconds || *seconds < 0 || *seconds > INT32_MAX) return;
  record.date = static_cast<std::int32_t>(*seconds);
}

}  // namespace filcabex
