#include "common/fs/hide_directory.h"

#include <system_error>

namespace rix::common::fs {

using errors::fail;
using errors::failf;

Status HideDirectory(const std::filesystem::path& path) {
  std::filesystem::path clean = path.lexically_normal();
  if (clean.empty() || clean == ".") return {};
  std::error_code ec;
  (void)std::filesystem::status(clean, ec);
  if (ec == std::errc::no_such_file_or_directory) return {};
  if (ec) return fail(fmt::format("stat {}: {}", clean.string(), ec.message()));
  // The directories hidden here all have names that begin with "." or sit
  // below one, which this system's file browsers already hide; there is no
  // attribute to set.
  return {};
}

}  // namespace rix::common::fs
