// Confining paths that come from downloaded data (manifest entries, archive
// entry names) to the directory they belong in.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::sync::syncsafe {

// `root` joined with the untrusted relative path `rel`, cleaned. Either
// separator is accepted in `rel`; every form that could leave the root on
// either system is refused: an empty path, absolute paths (a leading
// separator, which covers UNC names, or a drive letter), any "..", and a
// result outside the root.
[[nodiscard]] Result<std::filesystem::path> JoinPathUnderRoot(const std::filesystem::path& root, std::string_view rel);

struct ManifestAsset {
  std::string remote;  // relative to the asset server root, "/"-separated
  std::filesystem::path local;
};

// A manifest entry as the remote name to fetch (the manifest's directory in
// front unless the entry already starts with it) and its place under the
// sync root.
[[nodiscard]] Result<ManifestAsset> ResolveManifestAsset(const std::filesystem::path& syncRoot,
                                                         std::string_view manifestRemote, std::string_view entry);

}  // namespace rix::sync::syncsafe
