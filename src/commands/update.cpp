/*
 * Refreshes the sync directory from the configured asset roots, then hands the final asset list to
 * the update worker. Run creates the sync and metadata directories and opens one download session.
 * It then walks a list that starts with the fixed assets and grows as downloaded manifests name
 * further files; a set of normalised remote names lets each file be added only once. Digests from
 * the hash catalog and from each processed manifest collect in one map that later downloads are
 * checked against. The check time is stored before the worker runs, but its result is returned
 * only when the worker finishes without asking to stop.
 */
#include "commands/update.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "commands/asset_download.h"
#include "commands/asset_roots.h"
#include "commands/asset_session.h"
#include "commands/manifest_assets.h"
#include "commands/print.h"
#include "commands/roots.h"
#include "commands/workers.h"
#include "common/settings/settings.h"
#include "common/text/text.h"
#include "common/timestamp/timestamp.h"
#include "platform/os_error.h"
#include "platform/path_style.h"
#include "worker/settings_record.h"

namespace rix::sync::commands {
namespace {

namespace fs = std::filesystem;
using common::errors::fail;
using common::errors::wrap;
using worker::engine::HostList;
using worker::engine::HostRecord;

constexpr std::string_view kHashCatalog = "assets-manifest.json";

[[nodiscard]] Status makeDirectory(const fs::path& dir, std::string_view what) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(wrap(fmt::format("failed to create {} directory", what), platform::pathError("mkdir", dir, ec)));
  return {};
}

std::vector<AssetSpec> fixedAssets(const fs::path& sync) {
  // The third field marks an asset as required and reaches only the worker. The hash catalog comes
  // first, so its fresh digests are merged before the other files are fetched.
  return {
      {std::string(kHashCatalog), sync / platform::pathFromUtf8(kHashCatalog), false},
      {"news.dll", sync / "news.dll", false},
      {"releases.dll", sync / "releases.dll", false},
      {"update.dll", sync / "update.dll", true},
      {"upgrade.dll", sync / "upgrade.dll", true},
      {"checks/manifest.json", sync / "checks" / "manifest.json", true},
  };
}

// How the asset list tells one remote name from another.
std::string listKey(std::string_view remote) {
  std::string key(remote);
  // Folding separators and case makes checks\Manifest.json and checks/manifest.json one entry.
  std::replace(key.begin(), key.end(), '\\', '/');
  return common::text::toLower(key);
}

// The hash catalog's name, assets-manifest.json, also ends this way, so it too goes through
// syncManifestAssets.
bool isManifest(std::string_view key) { return key.size() > 12 && key.ends_with("manifest.json"); }

bool isHashCatalogFile(const fs::path& local) {
  return common::text::toLower(local.filename().string()) == kHashCatalog;
}

// Later digests replace earlier ones; a manifest that does not load adds
// nothing.
void mergeDigests(syncsafe::DigestMap& digests, const fs::path& file) {
  // A missing or unreadable file leaves the map as it was.
  auto loaded = syncsafe::LoadManifestHashes(file);
  if (!loaded) return;
  for (auto& [name, digest] : *loaded) digests.insert_or_assign(name, std::move(digest));
}

worker::Config updateWorkerConfig(const std::vector<AssetSpec>& assets) {
  HostList list;
  list.reserve(assets.size());
  for (const AssetSpec& asset : assets) {
    list.emplace_back(HostRecord{}.add("remote", asset.remote).add("local", asset.local.string())
                          .add("required", asset.required));
  }
  return {
      {"settings", worker::SettingsRecord(*common::settings::Global())},
      {"assets", std::move(list)},
  };
}

}  // namespace

Status Update::Run() const {
  std::vector<std::string> roots = resolveAssetRoots();
  if (roots.empty()) return fail("asset roots are not configured");
  ASSIGN_OR_RETURN(fs::path sync, syncRoot());
  ASSIGN_OR_RETURN(fs::path metadata, metadataRoot());
  TRY(makeDirectory(sync, "sync"));
  TRY(makeDirectory(metadata, "metadata"));

  AssetSession session = openAssetSession(std::move(roots), sync, metadata, *common::settings::Global());

  syncsafe::DigestMap digests;
  // Digests from a catalog left by an earlier run are loaded before anything is downloaded, so
  // even the first assets can be checked.
  mergeDigests(digests, sync / platform::pathFromUtf8(kHashCatalog));

  std::vector<AssetSpec> assets = fixedAssets(sync);
  std::set<std::string> listed;
  for (const AssetSpec& asset : assets) listed.insert(listKey(asset.remote));

  // The list grows while it is walked: files a manifest adds are visited in
  // turn, and are manifests themselves when their names say so.
  for (std::size_t i = 0; i < assets.size(); ++i) {
    // Copied because push_back below may reallocate assets, which would leave a reference
    // dangling.
    const AssetSpec asset = assets[i];
    // A failed download skips the asset, including any manifest processing, and the walk goes on.
    if (!downloadAssetFromRoots(session, asset.remote, asset.local, digests)) continue;
    if (isHashCatalogFile(asset.local)) mergeDigests(digests, asset.local);
    if (!isManifest(listKey(asset.remote))) continue;

    auto added = syncManifestAssets(session, asset.remote, asset.local, digests);
    // A manifest that cannot be processed is only warned about; its listed files are not added.
    if (!added) {
      print(fmt::format("warning: failed to process manifest {}: {}\n", asset.remote, added.error().message()));
      continue;
    }
    for (AssetSpec& more : *added) {
      // Only unseen names are appended, so two manifests listing one file, or a manifest listing
      // itself, cannot make the walk loop.
      if (listed.insert(listKey(more.remote)).second) assets.push_back(std::move(more));
    }
    // Merged after the new files are appended, so their digests are in place when those files'
    // turn comes.
    mergeDigests(digests, asset.local);
  }

  // A failure to store is held back and returned only after the worker ends without Stop.
  const Status stored = common::settings::Put(
      "last_sync_check", common::timestamp::formatLocalTimestamp(std::chrono::system_clock::now()));

  ASSIGN_OR_RETURN(WorkerOutcome outcome, runSyncWorker(contracts::kUpdate, updateWorkerConfig(assets)));
  if (outcome == WorkerOutcome::Stop) return {};
  print("  [sync] update complete\n");
  return stored;
}

}  // namespace rix::sync::commands
