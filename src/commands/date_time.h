// Points in time given on the command line (RFC 3339, as in
// "2026-04-07T09:30:00+02:00").
#pragma once

#include <chrono>
#include <compare>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::sync::commands {

// An instant together with the UTC offset it was written with, so that it
// can be shown again in its own zone. The default value is the zero time,
// 0001-01-01T00:00:00Z, which stands for "not given".
struct DateTime {
  static constexpr std::chrono::sys_seconds kZero =
      std::chrono::sys_days{std::chrono::year{1} / std::chrono::January / 1};

  std::chrono::sys_seconds seconds = kZero;  // whole seconds of the instant
  std::chrono::nanoseconds fraction{0};      // the rest, in [0, 1s)
  std::chrono::seconds offset{0};            // east of UTC

  bool isZero() const { return seconds == kZero && fraction == fraction.zero(); }

  // Instants compare by time alone, whatever offset they were written with.
  friend std::strong_ordering operator<=>(const DateTime& a, const DateTime& b) {
    if (auto c = a.seconds <=> b.seconds; c != 0) return c;
    return a.fraction <=> b.fraction;
  }
  friend bool operator==(const DateTime& a, const DateTime& b) { return (a <=> b) == 0; }
};

// Parses "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)". "T" and "Z" may
// be lower case; fractions beyond nanoseconds are cut off; leap seconds are
// refused.
[[nodiscard]] Result<DateTime> parseRFC3339(std::string_view text);

}  // namespace rix::sync::commands
