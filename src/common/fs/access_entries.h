// The fixed access lists of the managed directories, the shim directory and
// the proxy executable, entry by entry in the order they are applied.
#pragma once

#include <vector>

#include "common/errors/errors.h"
#include "platform/access_control.h"

namespace rix::common::fs::internal {

// SYSTEM, Administrators and CREATOR OWNER full; Authenticated Users read
// and execute.
std::vector<platform::AccessEntry> hardenedExplicitAccess();

// The hardened list with CREATOR OWNER narrowed, plus the current user.
// Locked, the owner may read, run and change the list, nothing more.
[[nodiscard]] Result<std::vector<platform::AccessEntry>> shimDirectoryExplicitAccess(bool unlock);
[[nodiscard]] Result<std::vector<platform::AccessEntry>> proxyExecutableExplicitAccess(bool unlock);

}  // namespace rix::common::fs::internal
