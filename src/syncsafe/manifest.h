// The asset hash catalog ("assets-manifest.json"), the check manifest
// ("checks/manifest.json") and how a manifest names the files it lists.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors/errors.h"

namespace rix::sync::syncsafe {

// Normalised remote name to lower-case hexadecimal SHA-256.
using DigestMap = std::map<std::string, std::string>;

// Trimmed, backslashes as "/", no leading "/", lower-cased.
std::string normalizeRemoteName(std::string_view name);

// The `hashes` member of a catalog or manifest file; a missing file, or a
// `hashes` that is not an object, gives an empty map.
[[nodiscard]] Result<DigestMap> LoadManifestHashes(const std::filesystem::path& path);
[[nodiscard]] Result<DigestMap> ParseManifestHashes(std::string_view json);

// The digest for a remote name, tried as given, without its "sync/" and
// architecture prefix, then as the local path and its base name; empty when
// none is known.
std::string LookupManifestHash(const DigestMap& digests, std::string_view remote, std::string_view local);
// `name` without a leading "sync/" and then "amd64/" or "arm64/".
std::string stripAssetArchPrefix(std::string_view name);

// Lower-case base names of the check workers the doctor may run: those the
// `files` object of "manifest.json" in `checksDir` lists ("core.dll" alone
// when there is no manifest or it lists none; nothing when `files` is not
// an object).
[[nodiscard]] Result<std::set<std::string>> LoadCheckDLLAllowlist(const std::filesystem::path& checksDir);
[[nodiscard]] Result<std::set<std::string>> ParseCheckDLLAllowlist(std::string_view json);

// Every file a manifest of any shape names: "file" and "path" text members
// and the text values of "files" objects (names in any case), at any depth;
// blank entries dropped, duplicates (by normalised form) after the first.
[[nodiscard]] Result<std::vector<std::string>> ManifestFileList(std::string_view json);

}  // namespace rix::sync::syncsafe
