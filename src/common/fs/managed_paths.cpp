/*
 * Decides whether a managed directory could be written by other users, first from the shape of its
 * path and, where that does not settle it, by reading its access list.
 */
#include "common/fs/managed_paths.h"

#include "common/fs/clean_path.h"
#include "common/fs/dacl.h"
#include "common/fs/path_status.h"
#include "common/fs/volume_paths.h"
#include "platform/path_style.h"

namespace rix::common::fs {

using namespace internal;

bool IsRiskyManagedPath(const std::filesystem::path& path) {
  const std::string clean = CleanPath(path.string());
  // The safe-root test runs first, so a path under a safe root is never risky, even when it sits
  // directly below a volume root.
  if (clean == "." || isUnderSafeManagedRoot(clean)) return false;
  if (isDriveRootChild(clean)) return true;
  const std::string parent = DirPath(clean);
  // A volume root is its own DirPath. It, and any path whose parent is not one level deep, is
  // judged by reading its list. For "/opt/rix" the parent "/opt" has depth 1, so the path is risky
  // without any read.
  if (parent == clean || pathDepthFromVolume(parent) != 1) return daclAllowsCrossPrincipalWrite(platform::pathFromUtf8(clean));
  return true;
}

bool HasRiskyDataRootLayout(const std::filesystem::path& installRoot) {
  const std::string clean = CleanPath(installRoot.string());
  // For example, install root "C:\installs" has DirPath "C:\", which is a volume root, so the
  // layout is risky.
  return clean != "." && isDriveRoot(DirPath(clean));
}

bool AllowsCrossUserWrite(const std::filesystem::path& path) {
  const std::string clean = CleanPath(path.string());
  if (clean == ".") return false;
  Result<bool> exists = pathExists(platform::pathFromUtf8(clean));
  // Unlike IsRiskyManagedPath, a missing or unreadable path answers false before the list is read.
  return exists && *exists && daclAllowsCrossPrincipalWrite(platform::pathFromUtf8(clean));
}

}  // namespace rix::common::fs
