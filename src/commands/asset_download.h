// Fetching one asset from the asset roots and checking it against the
// SHA-256 digests of the hash catalog and manifests. Whatever an asset's
// download leaves at its place in the sync directory has passed that check,
// or is deleted.
#pragma once

#include <filesystem>
#include <string_view>

#include "commands/asset_session.h"
#include "common/errors/errors.h"
#include "syncsafe/manifest.h"

namespace rix::sync::commands {

// Whether the asset is the hash catalog ("assets-manifest.json"), which is
// not itself checked: by the remote name's base name, or the local path's
// when the remote name is blank.
bool isSyncHashCatalog(std::string_view remote, const std::filesystem::path& local);

// Checks `local` against its digest; "missing SHA-256 digest in sync
// manifest for <remote>" when the digests name none.
[[nodiscard]] Status verifyDownloadedAsset(const std::filesystem::path& local, std::string_view remote,
                                           const syncsafe::DigestMap& digests);

// Fetches `remote` from one root, trying its architecture-specific names
// first; a 404 moves on to the next name, any other failure ends the try.
// Prints "updated <name>" or "up to date <name>" for the name served.
[[nodiscard]] Status downloadAsset(AssetSession& session, std::string_view root, std::string_view remote,
                                   const std::filesystem::path& local, const syncsafe::DigestMap& digests);

// downloadAsset on each root of the session until one has the asset; a 404
// moves on to the next root.
[[nodiscard]] Status downloadAssetFromRoots(AssetSession& session, std::string_view remote,
                                            const std::filesystem::path& local, const syncsafe::DigestMap& digests);

}  // namespace rix::sync::commands
