// The files a downloaded manifest lists, fetched into the sync directory.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/asset_session.h"
#include "common/errors/errors.h"
#include "syncsafe/manifest.h"

namespace rix::sync::commands {

// One asset of a sync: its name on the asset server, its place in the sync
// directory and whether the update worker must have it.
struct AssetSpec {
  std::string remote;  // relative to the asset server root, "/"-separated
  std::filesystem::path local;
  bool required = false;
};

// The file entries of a manifest of any JSON shape, each once, as written.
[[nodiscard]] Result<std::vector<std::string>> extractManifestFiles(std::string_view bytes);

// Fetches every file the manifest at `manifestLocal` lists, each placed
// under the sync root beside the manifest's own directory; stops at the
// first entry that is refused or fails. The assets fetched are required.
[[nodiscard]] Result<std::vector<AssetSpec>> syncManifestAssets(AssetSession& session,
                                                                std::string_view manifestRemote,
                                                                const std::filesystem::path& manifestLocal,
                                                                const syncsafe::DigestMap& digests);

}  // namespace rix::sync::commands
