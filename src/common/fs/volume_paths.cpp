#include "common/fs/volume_paths.h"

#include <filesystem>

#include "common/fs/clean_path.h"
#include "common/text/text.h"
#include "platform/environment.h"
#include "platform/path_style.h"

namespace rix::common::fs::internal {

int pathDepthFromVolume(std::string_view path) {
  const std::filesystem::path clean = platform::pathFromUtf8(CleanPath(path));
  if (!clean.is_absolute()) return -1;
  int depth = 0;
  for (const auto& element : clean.relative_path()) {
    if (!element.empty()) ++depth;
  }
  return depth;
}

bool isDriveRoot(std::string_view path) { return pathDepthFromVolume(path) == 0; }

bool isDriveRootChild(std::string_view path) { return pathDepthFromVolume(path) == 1; }

std::vector<std::string> safeManagedRoots() {
  std::vector<std::string> roots;
  for (std::string_view name : {"LOCALAPPDATA", "USERPROFILE", "ProgramFiles", "ProgramFiles(x86)"}) {
    std::optional<std::string> value = platform::GetenvWithFolders(name);
    // An empty or relative value names no fixed directory; taken as it is,
    // it would pass every relative path, or every path below ".".
    if (!value || pathDepthFromVolume(*value) < 0) continue;
    roots.push_back(CleanPath(*value));
  }
  return roots;
}

bool isUnderSafeManagedRoot(std::string_view path) {
  const std::string clean = text::toLower(CleanPath(path));
  for (const std::string& root : safeManagedRoots()) {
    // The separator is added to the root as it stands, so a volume root
    // ("/", "C:\") covers only itself.
    const std::string lowerRoot = text::toLower(root);
    if (clean == lowerRoot || clean.starts_with(lowerRoot + char(std::filesystem::path::preferred_separator))) {
      return true;
    }
  }
  return false;
}

}  // namespace rix::common::fs::internal
