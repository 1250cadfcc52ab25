/*
 * Sits between the fixed lists of access_entries and the platform calls: paths are cleaned and
 * checked, then setProtectedAccess replaces the list. The write check asks the platform whether
 * others may write the path. harden.cpp calls verifyHardenedDACL after applyHardenedDACL to
 * confirm the result.
 */
#include "common/fs/dacl.h"

#include <fmt/format.h>

#include "common/fs/access_entries.h"
#include "common/fs/clean_path.h"
#include "common/fs/path_status.h"
#include "platform/access_control.h"
#include "platform/path_style.h"

namespace rix::common::fs::internal {

bool daclAllowsCrossPrincipalWrite(const std::filesystem::path& path) {
  // A list that cannot be read counts as not writable, so verifyHardenedDACL passes whenever
  // othersMayWrite fails.
  return platform::othersMayWrite(path).value_or(false);
}

Status verifyHardenedDACL(const std::filesystem::path& path) {
  if (daclAllowsCrossPrincipalWrite(path)) return errors::fail("directory remains writable by Authenticated Users or Users");
  return {};
}

Status applyHardenedDACL(const std::filesystem::path& path) {
  return platform::setProtectedAccess(path, hardenedExplicitAccess());
}

Status applyShimDirectoryDACL(const std::filesystem::path& path, bool unlock) {
  const std::string clean = CleanPath(path.string());
  // CleanPath turns both "" and "." into ".", so this one test refuses both.
  if (clean == ".") return errors::fail("shim directory path is empty");
  ASSIGN_OR_RETURN(auto entries, shimDirectoryExplicitAccess(unlock));
  return platform::setProtectedAccess(platform::pathFromUtf8(clean), entries);
}

Status applyProxyExecutableDACL(const std::filesystem::path& path, bool unlock) {
  const std::string clean = CleanPath(path.string());
  if (clean == ".") return errors::fail("proxy executable path is empty");
  Result<bool> exists = pathExists(platform::pathFromUtf8(clean));
  if (!exists) return errors::fail(errors::wrap(fmt::format("failed to inspect proxy executable {}", clean), exists.error()));
  // A missing proxy returns success without any change; any lookup error other than not-found was
  // already wrapped and returned above.
  if (!*exists) return {};
  ASSIGN_OR_RETURN(auto entries, proxyExecutableExplicitAccess(unlock));
  return platform::setProtectedAccess(platform::pathFromUtf8(clean), entries);
}

}  // namespace rix::common::fs::internal
