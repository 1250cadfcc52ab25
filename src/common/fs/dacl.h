// Reading and applying the fixed access lists of managed paths.
#pragma once

#include <filesystem>

#include "common/errors/errors.h"

namespace rix::common::fs::internal {

// Whether ordinary users other than the owner may write the path; false
// when that cannot be read (not known to be writable).
bool daclAllowsCrossPrincipalWrite(const std::filesystem::path& path);

// Fails with "directory remains writable by Authenticated Users or Users"
// while daclAllowsCrossPrincipalWrite holds.
[[nodiscard]] Status verifyHardenedDACL(const std::filesystem::path& path);

[[nodiscard]] Status applyHardenedDACL(const std::filesystem::path& path);

// The shim directory's list for the requested state; "shim directory path
// is empty" for an empty path.
[[nodiscard]] Status applyShimDirectoryDACL(const std::filesystem::path& path, bool unlock);

// The proxy executable's list for the requested state; "proxy executable
// path is empty" for an empty path. A proxy that does not exist is left
// alone.
[[nodiscard]] Status applyProxyExecutableDACL(const std::filesystem::path& path, bool unlock);

}  // namespace rix::common::fs::internal
