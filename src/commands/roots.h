// The directories of the managed installation every command works on.
//
//   program root   the directory above the running executable's directory
//   install root   the `root` setting: one directory per Node.js version
//   data root      the install root's parent
//   sync root      <data root>/.sync: worker payloads and downloaded assets
//   metadata root  <data root>/.cache/metadata: ETag sidecars of downloads
//
// Nothing here creates a directory; each root passes the errors of the one
// it is derived from through unchanged.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::sync::commands {

[[nodiscard]] Result<std::filesystem::path> programRoot();
[[nodiscard]] Result<std::filesystem::path> installRoot();
[[nodiscard]] Result<std::filesystem::path> dataRoot();
[[nodiscard]] Result<std::filesystem::path> syncRoot();
[[nodiscard]] Result<std::filesystem::path> metadataRoot();
// The sync root joined with `parts` in order.
[[nodiscard]] Result<std::filesystem::path> syncAssetPath(std::initializer_list<std::string_view> parts);

}  // namespace rix::sync::commands
