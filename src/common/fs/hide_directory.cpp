/*
 * Marks a directory hidden after cleaning the path and confirming that it exists; an empty, "." or
 * missing path is treated as success.
 */
#include "common/fs/hide_directory.h"

#include "common/fs/clean_path.h"
#include "common/fs/path_status.h"
#include "platform/access_control.h"
#include "platform/path_style.h"

namespace rix::common::fs {

Status HideDirectory(const std::filesystem::path& path) {
  const std::string clean = CleanPath(path.string());
  if (clean == ".") return {};
  const std::filesystem::path cleaned = platform::pathFromUtf8(clean);
  ASSIGN_OR_RETURN(bool exists, internal::pathExists(cleaned));
  if (!exists) return {};
  Status hidden = platform::hideDirectory(cleaned);
  // A directory whose attributes belong to someone else is still usable.
  if (!hidden && errors::isAccessDenied(hidden.error()) && internal::pathExists(cleaned).value_or(false)) return {};
  return hidden;
}

}  // namespace rix::common::fs
