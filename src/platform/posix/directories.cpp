/*
 * Creates a single directory with POSIX mkdir, turning a failure into a path error with the system
 * error.
 */
#include "platform/directories.h"

#include <sys/stat.h>

#include "platform/os_error.h"

namespace rix::platform {

Status createDirectory(const std::filesystem::path& path, unsigned mode) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) return std::unexpected(pathError("mkdir", path, lastError()));
  return {};
}

}  // namespace rix::platform
