/*
 * Looks up releases newer than the running version and no older than the age limit. It then
 * reports the first, stops on policy, or hands the list to the upgrade worker. The checks run in
 * that order, so --check reports a release even when upgrades are blocked by policy.
 */
#include "commands/upgrade.h"

#include <fmt/format.h>

#include "commands/feed_follow_up.h"
#include "commands/print.h"
#include "commands/workers.h"
#include "common/http_settings/http_settings.h"
#include "common/settings/settings.h"
#include "update/releases.h"
#include "worker/settings_record.h"

namespace rix::sync::commands {
namespace {

// Releases older than this are never offered, whatever their version.
constexpr std::chrono::hours kOldestOffered{87600};

}  // namespace

Status Upgrade::Run() const {
  ASSIGN_OR_RETURN(std::string current, update::CurrentVersion());
  const common::settings::Snapshot settings = common::settings::Global();
  // The age cut-off is taken from the current time on each run.
  const update::ReleaseOptions options{std::chrono::system_clock::now() - kOldestOffered, current, 1};
  ASSIGN_OR_RETURN(update::ReleaseList found, update::Releases(options, common::http::InputsFor(*settings)));
  // Reached when the lookup finds nothing; the command still succeeds.
  if (found.releases.empty()) {
    print("No new releases available.\n");
    return {};
  }
  const update::Release& latest = found.releases.front();
  if (Check) {
    print(fmt::format("v{} available\n", withoutLeadingV(latest.Version)));
    return {};
  }
  if (settings->DisableUpgrade) {
    print("Upgrade blocked by computer policy.\n");
    return {};
  }
  worker::Config config;
  config.emplace("settings", worker::SettingsRecord(*settings));
  config.emplace("releases", releaseRecords(found.releases));
  config.emplace("latest", latest.Version);
  // The worker does the upgrade; its answer changes nothing here.
  TRY(runSyncWorker(contracts::kUpgrade, config));
  // Whether the worker returns Stop or not makes no difference; only its failure is passed on.
  return {};
}

}  // namespace rix::sync::commands
