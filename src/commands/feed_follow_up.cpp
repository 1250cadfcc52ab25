/*
 * Helpers the feed commands use after reading a feed: trimming a version's leading "v", building
 * the upgrade launch link, turning releases into worker records, and storing the check time in
 * settings.
 */
#include "commands/feed_follow_up.h"

#include <fmt/format.h>

#include "common/settings/settings.h"
#include "common/timestamp/timestamp.h"

namespace rix::sync::commands {

std::string_view withoutLeadingV(std::string_view version) {
  return version.starts_with('v') ? version.substr(1) : version;
}

std::string upgradeLaunchURI(std::string_view version) {
  std::string escaped;
  for (char c : version) {
    const auto u = static_cast<unsigned char>(c);
    // Unreserved characters pass through and every other byte becomes %XX in upper-case hex, so
    // "1.2 &x" gives "1.2%20%26x".
    if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
      escaped += c;
    } else {
      escaped += fmt::format("%{:02X}", u);
    }
  }
  return "rix://upgrade?version=" + escaped;
}

worker::engine::HostList releaseRecords(const std::vector<update::Release>& releases) {
  worker::engine::HostList list;
  for (const update::Release& r : releases) {
    worker::engine::HostRecord record;
    record.add("Version", r.Version);
    record.add("URL", r.URL);
    // A release without a date still gets a Date field, holding an empty HostValue.
    record.add("Date", r.Date ? worker::engine::HostValue(*r.Date) : worker::engine::HostValue());
    list.emplace_back(std::move(record));
  }
  return list;
}

Status storeCheckTime(std::string_view key) {
  // The time is stored as a local-time timestamp string.
  return common::settings::Put(key, common::timestamp::formatLocalTimestamp(std::chrono::system_clock::now()));
}

}  // namespace rix::sync::commands
