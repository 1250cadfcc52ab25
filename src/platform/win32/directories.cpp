#include "platform/directories.h"

#include <windows.h>

#include "platform/os_error.h"

namespace rix::platform {

// There are no permission bits here: a new directory takes the inheritable
// entries of its parent's ACL, and managed directories get theirs from the
// access-control service.
Status createDirectory(const std::filesystem::path& path, unsigned /*mode*/) {
  if (!CreateDirectoryW(path.c_str(), nullptr)) return std::unexpected(pathError("mkdir", path, lastError()));
  return {};
}

}  // namespace rix::platform
