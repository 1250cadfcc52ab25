/*
 * Lexical path cleaning on top of std::filesystem with no file system access, so the results hold
 * for paths that do not exist.
 */
#include "common/fs/clean_path.h"
#include "platform/path_style.h"

#include <filesystem>

namespace rix::common::fs {

std::string CleanPath(std::string_view path) {
  std::string out = platform::pathFromUtf8(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == std::filesystem::path::preferred_separator) out.pop_back();
  return out.empty() ? "." : out;
}

std::string DirPath(std::string_view path) {
  const std::string clean = CleanPath(path);
  const std::filesystem::path p = platform::pathFromUtf8(clean);
  // A root is its own root_path, so returning it early keeps the directory of "/" at "/".
  if (p == p.root_path()) return clean;
  const std::string parent = p.parent_path().string();
  return parent.empty() ? "." : CleanPath(parent);
}

}  // namespace rix::common::fs
