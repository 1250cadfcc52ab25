#include "platform/directories.h"

#include <system_error>

#include "platform/os_error.h"

namespace rix::platform {

namespace fs = std::filesystem;

Status createDirectories(const fs::path& path, unsigned mode) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (fs::is_directory(st)) return {};
  if (fs::exists(st)) return std::unexpected(pathError("mkdir", path, std::make_error_code(std::errc::not_a_directory)));
  const fs::path parent = path.parent_path();
  if (!parent.empty() && parent != path) TRY(createDirectories(parent, mode));
  Status made = createDirectory(path, mode);
  // Made meanwhile by someone else, or "a/b/" made as "a/b" just above.
  if (!made && fs::is_directory(path, ec)) return {};
  return made;
}

}  // namespace rix::platform
