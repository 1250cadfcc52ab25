// The shim directory and the proxy executable stay read-only, for their
// owner too, except while the tool itself rewrites them. The owner keeps the
// right to change their access, so unlocking needs no elevation.
#pragma once

#include <filesystem>
#include <functional>

#include "common/errors/errors.h"

namespace rix::common::fs {

[[nodiscard]] Status LockShimDirectory(const std::filesystem::path& shimDir);
[[nodiscard]] Status UnlockShimDirectory(const std::filesystem::path& shimDir);
// A proxy executable that does not exist is left alone.
[[nodiscard]] Status LockProxyExecutable(const std::filesystem::path& proxy);
[[nodiscard]] Status UnlockProxyExecutable(const std::filesystem::path& proxy);

// Runs `action` with the shim directory (created when missing) and, unless
// `proxy` is empty, the proxy executable writable, and locks both again on
// every way out. The action's error wins; after a successful action, the
// first failure to lock again is returned.
[[nodiscard]] Status RunWithRuntimeShimWrite(const std::filesystem::path& shimDir, const std::filesystem::path& proxy,
                                             const std::function<Status()>& action);

}  // namespace rix::common::fs
