#include "common/fs/hide_directory.h"

#include "platform/file_attributes.h"

namespace rix::common::fs {

Status HideDirectory(const std::filesystem::path& path) {
  std::filesystem::path clean = path.lexically_normal();
  if (clean.empty() || clean == ".") return {};
  return platform::hideDirectory(clean);
}

}  // namespace rix::common::fs
