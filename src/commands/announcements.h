// Shared helpers of the commands that announce news and releases.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace rix::sync::commands {

// The point in time a stored check timestamp ("YYYY-MM-DD HH:MM:SS", local
// time) stands for; an empty or damaged one stands for now, so that nothing
// older than now counts as new.
std::chrono::system_clock::time_point announcementWatermark(std::string_view stored);

// The `disable_announcements` setting read leniently: a boolean as it is,
// text as true when it is "true" (any case) or "1"; anything else, an
// unreadable setting included, is false.
bool announcementsDisabled();

// A feed's title or summary as plain notification text: character
// references decoded, then tags removed, then trimmed.
std::string sanitizeNotificationText(std::string_view text);

}  // namespace rix::sync::commands
