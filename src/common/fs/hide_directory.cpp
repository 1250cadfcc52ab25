#include "common/fs/hide_directory.h"

#include "common/fs/clean_path.h"
#include "common/fs/path_status.h"
#include "platform/access_control.h"
#include "platform/path_style.h"

namespace rix::common::fs {

Status HideDirectory(const std::filesystem::path& path) {
  const std::string clean = CleanPath(path.string());
  if (clean == ".") return {};
  ASSIGN_OR_RETURN(bool exists, internal::pathExists(platform::pathFromUtf8(clean)));
  if (!exists) return {};
  Status hidden = platform::hideDirectory(platform::pathFromUtf8(clean));
  // A directory whose attributes belong to someone else is still usable.
  if (!hidden && errors::isAccessDenied(hidden.error()) && internal::pathExists(platform::pathFromUtf8(clean)).value_or(false)) return {};
  return hidden;
}

}  // namespace rix::common::fs
