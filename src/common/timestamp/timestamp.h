// Time stamps as the tool stores them: local date and time,
// "YYYY-MM-DD HH:MM:SS" (24-hour, leading zeros).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace rix::common::timestamp {

std::string formatLocalTimestamp(std::chrono::system_clock::time_point t);
// Parses that form as local time; nullopt when it does not fit exactly or
// names no time.
std::optional<std::chrono::system_clock::time_point> parseLocalTimestamp(std::string_view text);

}  // namespace rix::common::timestamp
