/*
 * Fetches the release feed and passes the releases, the feed URL and the settings to the releases
 * worker. Unless the worker says to stop, it announces the list's first release in a notification
 * and then stores the check time. Since is never read here.
 */
#include "commands/updates.h"

#include <fmt/format.h>

#include "commands/feed_follow_up.h"
#include "common/http_settings/http_settings.h"
#include "commands/workers.h"
#include "common/notify/notify.h"
#include "common/settings/settings.h"
#include "update/releases.h"
#include "worker/settings_record.h"

namespace rix::sync::commands {
namespace {

// A missing variable reads as empty, so without "app" the message starts with " v2.0.0 is
// available.".
std::string var(const Vars& vars, const std::string& name) {
  const auto it = vars.find(name);
  return it == vars.end() ? std::string() : it->second;
}

}  // namespace

Status Updates::Run(const Context&, const Vars& vars) const {
  const common::settings::Snapshot settings = common::settings::Global();
  // Called with no release options, where upgrade passes an age limit and the running version.
  ASSIGN_OR_RETURN(update::ReleaseList found, update::Releases(std::nullopt, common::http::InputsFor(*settings)));

  worker::Config config;
  config.emplace("settings", worker::SettingsRecord(*settings));
  config.emplace("checkURL", found.url);
  config.emplace("releases", releaseRecords(found.releases));
  ASSIGN_OR_RETURN(WorkerOutcome outcome, runSyncWorker(contracts::kReleases, config));
  if (outcome == WorkerOutcome::Stop) return {};

  if (!found.releases.empty()) {
    // The list's first release is the one announced.
    const update::Release& latest = found.releases.front();
    const std::string message =
        fmt::format("{} v{} is available.", var(vars, "app"), withoutLeadingV(latest.Version));
    const std::vector<common::notify::Action> buttons{{"View", latest.URL},
                                                      {"Upgrade", upgradeLaunchURI(latest.Version)}};
    // Telling about a release is best effort: no desktop, no toast.
    (void)common::notify::SendWithAudio(var(vars, "aumid"), "Update Available", message, kNotificationSound, buttons);
  }
  // Stored whether or not a release was announced; its result is the command's result.
  return storeCheckTime("last_update_check");
}

}  // namespace rix::sync::commands
