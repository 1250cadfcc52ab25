/*
 * Formats and parses local time stamps in the fixed "YYYY-MM-DD HH:MM:SS" form, leaving conversion
 * between clock time and calendar fields to the platform layer.
 */
#include "common/timestamp/timestamp.h"

#include <fmt/format.h>

#include "platform/local_time.h"

namespace rix::common::timestamp {

std::string formatLocalTimestamp(std::chrono::system_clock::time_point t) {
  // Flooring to whole seconds drops the sub-second part, which the format cannot show.
  const platform::LocalTime l = platform::toLocalTime(std::chrono::floor<std::chrono::seconds>(t));
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", l.year, l.month, l.day, l.hour, l.minute, l.second);
}

std::optional<std::chrono::system_clock::time_point> parseLocalTimestamp(std::string_view text) {
  static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  if (text.size() != kShape.size()) return std::nullopt;
  for (size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // Each 'd' must be an ASCII digit and every other position must match literally; a
    // single-digit month already fails the length check.
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  auto num = [&](size_t pos, size_t len) {
    int v = 0;
    for (size_t i = pos; i < pos + len; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  const platform::LocalTime local{num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2), num(17, 2)};
  const auto t = platform::fromLocalTime(local);
  if (!t) return std::nullopt;
  return std::chrono::system_clock::time_point(*t);
}

}  // namespace rix::common::timestamp
