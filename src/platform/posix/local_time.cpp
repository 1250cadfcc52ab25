#include "platform/local_time.h"

#include <ctime>

namespace rix::platform {

LocalTime toLocalTime(std::chrono::sys_seconds t) {
  const std::time_t tt = static_cast<std::time_t>(t.time_since_epoch().count());
  ::tzset();  // follow TZ as it is now, as mktime does
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::optional<std::chrono::sys_seconds> fromLocalTime(const LocalTime& local) {
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = -1;
  const std::tm asked = tm;
  const std::time_t tt = std::mktime(&tm);
  // mktime normalises fields out of range (February 30 becomes March 2);
  // such fields name no time. The hour may move across a clock change.
  if (tt == static_cast<std::time_t>(-1) || tm.tm_mday != asked.tm_mday || tm.tm_mon != asked.tm_mon ||
      tm.tm_min != asked.tm_min || tm.tm_sec != asked.tm_sec) {
    return std::nullopt;
  }
  return std::chrono::sys_seconds(std::chrono::seconds(tt));
}

}  // namespace rix::platform
