// Hardened access lists on the directories the manager runs code from: the
// owner, SYSTEM and Administrators may change them, everyone else may only
// read and run what is there, and nothing is inherited from the parent.
#pragma once

#include <filesystem>

#include "common/errors/errors.h"

namespace rix::common::fs {

// Hardens a risky managed directory (IsRiskyManagedPath) and checks that
// others can no longer write it. Empty, "." and missing paths are left
// alone, as are directories that are not risky.
[[nodiscard]] Status HardenManagedDirectory(const std::filesystem::path& path);

// Hardens the verify directory whenever it exists, risky or not.
[[nodiscard]] Status HardenVerifyDirectory(const std::filesystem::path& path);

// Hardens the data root, the install root, the data root's managed
// subdirectories and its two cache directories. Every step runs; the first
// failure is returned.
[[nodiscard]] Status HardenRuntimeLayout(const std::filesystem::path& installRoot,
                                         const std::filesystem::path& dataRoot);

// What `doctor --autofix` re-applies: the runtime layout, the locked shim
// directory and proxy executable, and the hardened verify directory.
// Stops at the first failure.
[[nodiscard]] Status RepairRuntimeACLs(const std::filesystem::path& installRoot, const std::filesystem::path& dataRoot);

}  // namespace rix::common::fs
