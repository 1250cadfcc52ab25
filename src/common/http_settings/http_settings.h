// What the HTTP client needs from the settings, taken from one snapshot of
// the record and handed to every request and download: by the commands and
// by the workers' http module alike.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/errors/errors.h"
#include "common/http/inputs.h"
#include "common/settings/settings.h"

namespace rix::common::http {

// The download cache directory for a `root` setting: trimmed, %NAME%
// references expanded, the parent of the cleaned root joined with
// ".cache/http"; for an empty root, the executable's directory joined with
// it. Not created here. Fails when the executable's path is unknown, even
// when the root is set.
[[nodiscard]] Result<std::filesystem::path> CacheDirFor(std::string_view root);

// The proxy settings and the cache directory of `settings`.
Inputs InputsFor(const settings::Settings& settings);

}  // namespace rix::common::http
