// What the feed commands share once their feed has been read: the sound of
// their toasts, the release records their workers get, and the stored time
// of the check.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/errors/errors.h"
#include "update/releases.h"
#include "worker/engine/host_value.h"

namespace rix::sync::commands {

inline constexpr std::string_view kNotificationSound = "ms-winsoundevent:Notification.Default";

// The version with one leading lower-case "v" removed.
std::string_view withoutLeadingV(std::string_view version);

// The launch link of the Upgrade button for a version as the feed wrote it;
// characters that would end or extend the query value are escaped.
std::string upgradeLaunchURI(std::string_view version);

// Each release as an object with Version, URL and Date.
worker::engine::HostList releaseRecords(const std::vector<update::Release>& releases);

// Stores the current local time under the setting `key`.
[[nodiscard]] Status storeCheckTime(std::string_view key);

}  // namespace rix::sync::commands
