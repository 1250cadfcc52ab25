/*
 * Creates hard links, junctions or symbolic links for scripts, placing the link inside an existing
 * directory and under a free name the way the copy functions do.
 */
#include "worker/module/fs/links.h"

#include "platform/junction.h"
#include "platform/os_error.h"
#include "worker/module/fs/copy.h"

namespace rix::sync::worker::module {

namespace fs = std::filesystem;

Status createSymlink(const fs::path& target, const fs::path& link, std::string_view type) {
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(target, ec);
  // symlink_status does not follow links, so a dangling link still counts as an existing target.
  if (ec) return std::unexpected(platform::pathError("lstat", target, ec));

  fs::path at = link;
  if (fs::is_directory(at, ec)) at /= (target.has_filename() ? target : target.parent_path()).filename();
  at = uniqueFilePath(at);

  // A link to a directory does not count as a directory here, so by default it gets a soft link.
  const std::string_view kind = !type.empty() ? type : fs::is_directory(own) ? "junction" : "soft";
  if (kind == "hard") {
    fs::create_hard_link(target, at, ec);
    if (ec) return std::unexpected(platform::linkError("link", target, at, ec));
    return {};
  }
  if (kind == "junction") return platform::createJunction(target, at);
  // This check follows links, so a symbolic link to a target that resolves to a directory is made
  // as a directory symlink.
  if (fs::is_directory(target, ec)) {
    fs::create_directory_symlink(target, at, ec);
  } else {
    fs::create_symlink(target, at, ec);
  }
  if (ec) return std::unexpected(platform::linkError("symlink", target, at, ec));
  return {};
}

}  // namespace rix::sync::worker::module
