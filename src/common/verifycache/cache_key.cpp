// Where a file's record lives: data roots, normalised paths, cache keys.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/fs/clean_path.h"
#include "common/text/text.h"
#include "common/verifycache/records.h"
#include "platform/os_error.h"
#include "platform/path_style.h"

namespace rix::common::verifycache {

using errors::fail;
using errors::failf;

namespace {

// Climbs `levels` directories with fs::DirPath and stops early once the text is empty. An empty or
// "." result is refused rather than taken as a root.
Result<std::string> dataRootLevelsUp(std::string_view path, int levels) {
  std::string dir(text::trimSpace(path));
  for (int i = 0; i < levels && !dir.empty(); ++i) dir = fs::DirPath(dir);
  if (text::trimSpace(dir).empty() || dir == ".") return failf("unable to resolve data root from {}", path);
  return dir;
}

}  // namespace

// A node path's root is three directories up.
Result<std::string> dataRootFromNodePath(std::string_view nodePath) { return dataRootLevelsUp(nodePath, 3); }

Result<std::string> dataRootFromVersionDir(std::string_view versionDir) {
  const std::string_view trimmed = text::trimSpace(versionDir);
  if (trimmed.empty()) return failf("unable to resolve data root from {}", versionDir);
  // The version directory is cleaned before climbing two levels.
  return dataRootLevelsUp(fs::CleanPath(trimmed), 2);
}

Result<std::string> normalizeNodePath(std::string_view path) {
  std::error_code ec;
  // A relative path is resolved against the current working directory, so the same relative text
  // can give different keys in different directories.
  const std::filesystem::path absolute = std::filesystem::absolute(platform::pathFromUtf8(text::trimSpace(path)), ec);
  if (ec) return fail(errors::wrap("failed to normalize node path", platform::pathError("abs", platform::pathFromUtf8(path), ec)));
  return fs::CleanPath(absolute.string());
}

Result<std::string> cacheKeyForPath(std::string_view path) {
  ASSIGN_OR_RETURN(const std::string normalized, normalizeNodePath(path));
  // Lower-cased before hashing so spellings that differ only in case share one key; each hash byte
  // becomes two lower-case hex digits.
  const std::string lowered = text::toLower(normalized);
  return fmt::format("{:02x}", fmt::join(hashPayload(asBytes(lowered)), ""));
}

}  // namespace rix::common::verifycache
