/*
 * Separates "does not exist" from other lookup failures, for the callers that skip missing paths.
 */
#include "common/fs/path_status.h"

#include <system_error>

#include "platform/os_error.h"

namespace rix::common::fs::internal {

Result<bool> pathExists(const std::filesystem::path& path) {
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  if (!ec) return true;
  // Only the not-found kind becomes false; any other error, such as access denied, becomes a
  // "stat" error that names the path.
  if (platform::errorKind(ec) == errors::Kind::NotFound) return false;
  return std::unexpected(platform::pathError("stat", path, ec));
}

}  // namespace rix::common::fs::internal
