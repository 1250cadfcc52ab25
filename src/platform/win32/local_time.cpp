/*
 * Converts between UTC seconds and local calendar fields in the current time zone, going through
 * FILETIME and SYSTEMTIME and using the zone's rules for the year in question. toLocalTime goes
 * from seconds to ticks to UTC fields to local fields. When no zone rules can be had, it falls
 * back to UTC fields, and before 1601 or past the system's range it uses the plain calendar.
 * fromLocalTime checks the fields, turns the local time into UTC through the same zone rules, and
 * then turns that into seconds.
 */
#include "platform/local_time.h"

#include <windows.h>

#include <cstdint>
#include <limits>

namespace rix::platform {
namespace {

using std::chrono::sys_seconds;

// FILETIME counts 100-nanosecond ticks from 1601-01-01 UTC.
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr std::int64_t kTicksPerSecond = 10000000;

std::optional<SYSTEMTIME> systemTimeOf(sys_seconds t) {
  const std::int64_t s = t.time_since_epoch().count();
  // The lower bound is 1601-01-01 itself, which is tick 0. The upper bound keeps (s + offset) *
  // 10^7 inside int64, so the product cannot overflow. For example, s = 0 (1970) gives 11644473600
  // * 10^7 = 116444736000000000 ticks.
  if (s < -kSecondsFrom1601To1970 ||
      s > std::numeric_limits<std::int64_t>::max() / kTicksPerSecond - kSecondsFrom1601To1970) {
    return std::nullopt;
  }
  ULARGE_INTEGER ticks{};
  ticks.QuadPart = static_cast<std::uint64_t>((s + kSecondsFrom1601To1970) * kTicksPerSecond);
  const FILETIME ft{ticks.LowPart, ticks.HighPart};
  SYSTEMTIME st{};
  // FileTimeToSystemTime can still refuse tick counts beyond its calendar, and that case also
  // yields no time.
  if (!FileTimeToSystemTime(&ft, &st)) return std::nullopt;
  return st;
}

std::optional<sys_seconds> secondsOf(const SYSTEMTIME& st) {
  FILETIME ft{};
  if (!SystemTimeToFileTime(&st, &ft)) return std::nullopt;
  const ULARGE_INTEGER ticks{{ft.dwLowDateTime, ft.dwHighDateTime}};
  // Integer division drops any part of a second.
  return sys_seconds(std::chrono::seconds(static_cast<std::int64_t>(ticks.QuadPart / kTicksPerSecond) -
                                          kSecondsFrom1601To1970));
}

LocalTime fieldsOf(const SYSTEMTIME& st) {
  // Milliseconds and the weekday are dropped; only the six calendar fields are kept.
  return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

// The current zone's rules for one year, so that a time in another year
// gets that year's daylight-saving dates.
std::optional<TIME_ZONE_INFORMATION> zoneInYear(WORD year) {
  TIME_ZONE_INFORMATION zone{};
  if (!GetTimeZoneInformationForYear(year, nullptr, &zone)) return std::nullopt;
  return zone;
}

}  // namespace

LocalTime toLocalTime(sys_seconds t) {
  const auto utc = systemTimeOf(t);
  if (utc) {
    SYSTEMTIME local{};
    if (const auto zone = zoneInYear(utc->wYear); zone && SystemTimeToTzSpecificLocalTime(&*zone, &*utc, &local)) {
      return fieldsOf(local);
    }
    return fieldsOf(*utc);  // no zone to be had: the time as UTC
  }
  // Before 1601 or beyond the system's calendar: no zone rules reach there.
  const std::chrono::sys_days day = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day ymd(day);
  // The time is floored to its day first, so the rest is never negative, and a time before 1970
  // still gets hours in 0..23.
  const std::chrono::hh_mm_ss hms(t - day);
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(hms.hours().count()),
          static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count())};
}

std::optional<sys_seconds> fromLocalTime(const LocalTime& local) {
  // The system's calendar runs from 1601 to 30827; fields out of their
  // range (February 30, 24:00) name no time rather than the next one.
  if (local.year < 1601 || local.year > 30827 || local.month < 1 || local.month > 12 || local.day < 1 ||
      local.day > 31 || local.hour < 0 || local.hour > 23 || local.minute < 0 || local.minute > 59 ||
      local.second < 0 || local.second > 59) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(local.year),
                                         std::chrono::month(static_cast<unsigned>(local.month)),
                                         std::chrono::day(static_cast<unsigned>(local.day))};
  // This catches days the month does not have, such as February 30 or April 31, which the range
  // test above lets through.
  if (!date.ok()) return std::nullopt;
  SYSTEMTIME wanted{};
  wanted.wYear = static_cast<WORD>(local.year);
  wanted.wMonth = static_cast<WORD>(local.month);
  wanted.wDay = static_cast<WORD>(local.day);
  wanted.wHour = static_cast<WORD>(local.hour);
  wanted.wMinute = static_cast<WORD>(local.minute);
  wanted.wSecond = static_cast<WORD>(local.second);
  const auto zone = zoneInYear(wanted.wYear);
  if (!zone) return std::nullopt;
  SYSTEMTIME utc{};
  if (!TzSpecificLocalTimeToSystemTime(&*zone, &wanted, &utc)) return std::nullopt;
  return secondsOf(utc);
}

}  // namespace rix::platform
