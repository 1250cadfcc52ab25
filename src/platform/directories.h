// Creating directories with the permission bits asked for (as the process's
// file-creation mask lets through).
#pragma once

#include <filesystem>

#include "common/errors/errors.h"

namespace rix::platform {

// The directory `path`; its parent must exist and the path must not.
[[nodiscard]] Status createDirectory(const std::filesystem::path& path, unsigned mode);

// `path` and every missing directory above it, each with `mode`. A path that
// already is a directory (links followed) is no error; one that is anything
// else is.
[[nodiscard]] Status createDirectories(const std::filesystem::path& path, unsigned mode);

}  // namespace rix::platform
