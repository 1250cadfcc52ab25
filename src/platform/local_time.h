// Calendar time in the user's time zone.
#pragma once

#include <chrono>
#include <optional>

namespace rix::platform {

struct LocalTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const LocalTime&) const = default;
};

// The calendar fields of `t` in the user's time zone.
LocalTime toLocalTime(std::chrono::sys_seconds t);

// The instant whose local calendar fields are `local`; nullopt when the
// fields name no such time (February 30, 24:00, a month 13) or the instant
// is out of range. A time that a clock change skips is taken as the zone's
// rules place it.
std::optional<std::chrono::sys_seconds> fromLocalTime(const LocalTime& local);

}  // namespace rix::platform
