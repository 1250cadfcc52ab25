/*
 * hideDirectory changes nothing on disk: it only stats the directory, succeeding when it exists or
 * is missing, and failing on any other stat error.
 */
#include "platform/file_attributes.h"

#include <system_error>

#include "platform/os_error.h"

namespace rix::platform {

Status hideDirectory(const std::filesystem::path& directory) {
  std::error_code ec;
  (void)std::filesystem::status(directory, ec);
  if (ec && errorKind(ec) != common::errors::Kind::NotFound) return std::unexpected(pathError("stat", directory, ec));
  return {};
}

}  // namespace rix::platform
