/*
 * A junction is made as a symbolic link: createJunction creates the link's parent directories with
 * mode 0755, then links to the target's absolute, lexically normalised path, so a relative target
 * is resolved from the current directory rather than from where the link lives.
 */
#include "platform/junction.h"

#include <unistd.h>

#include "platform/directories.h"
#include "platform/os_error.h"

namespace rix::platform {

namespace fs = std::filesystem;

Status createJunction(const fs::path& target, const fs::path& link) {
  if (link.has_parent_path()) TRY(createDirectories(link.parent_path(), 0755));
  std::error_code ec;
  const fs::path full = fs::absolute(target, ec).lexically_normal();
  if (ec) return std::unexpected(linkError("symlink", target, link, ec));
  if (::symlink(full.c_str(), link.c_str()) != 0) return std::unexpected(linkError("symlink", full, link, lastError()));
  return {};
}

}  // namespace rix::platform
