/*
 * Reads a downloaded manifest from disk, extracts its file entries, and downloads each one through
 * the asset roots into the sync directory, collecting them as required asset specs. A read, parse,
 * path or download failure stops the run at the first error.
 */
#include "commands/manifest_assets.h"

#include <fmt/format.h>

#include "commands/asset_download.h"
#include "common/errors/format.h"
#include "platform/read_file.h"
#include "syncsafe/paths.h"

namespace rix::sync::commands {

using common::errors::fail;
using common::errors::quote;
using common::errors::wrap;
using common::errors::wrapAs;

Result<std::vector<std::string>> extractManifestFiles(std::string_view bytes) {
  return syncsafe::ManifestFileList(bytes);
}

Result<std::vector<AssetSpec>> syncManifestAssets(AssetSession& session, std::string_view manifestRemote,
                                                  const std::filesystem::path& manifestLocal,
                                                  const syncsafe::DigestMap& digests) {
  // Errors name the remote manifest path, not the local file, so messages match the server's
  // layout.
  auto content = platform::ReadFile(manifestLocal);
  if (!content) return fail(wrap(fmt::format("failed to read {}", manifestRemote), content.error()));
  auto entries = extractManifestFiles(*content);
  if (!entries) return fail(wrap(fmt::format("failed to parse {}", manifestRemote), entries.error()));

  std::vector<AssetSpec> assets;
  for (const std::string& entry : *entries) {
    // Each entry is resolved to a remote path and a local path under the sync root; a refused
    // entry fails with its quoted name, and wrapAs keeps the cause reachable.
    auto asset = syncsafe::ResolveManifestAsset(session.syncRoot, manifestRemote, entry);
    if (!asset) {
      return fail(wrapAs(fmt::format("invalid manifest asset {}: {}", quote(entry), asset.error().message()),
                         asset.error()));
    }
    // Assets download in entry order; one failure ends the loop, and the specs collected so far
    // are not returned.
    TRY(downloadAssetFromRoots(session, asset->remote, asset->local, digests));
    assets.push_back({std::move(asset->remote), std::move(asset->local), true});
  }
  return assets;
}

}  // namespace rix::sync::commands
