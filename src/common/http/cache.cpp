/*
 * Finds, reads and prunes download-cache entries in the directory the inputs name. GetCacheDir
 * creates that directory and hides it and its parent, and both lookups below start from a
 * directory it produced. FindCachedForURL scans for regular files whose names start with the URL's
 * current prefix and reads the newest one. pruneURLCacheEntries deletes files under the current
 * and legacy prefixes except the one to keep.
 */
#include "common/http/cache.h"

#include <system_error>

#include "common/fs/hide_directory.h"
#include "common/http/normalize.h"
#include "common/http/os_error.h"
#include "common/text/text.h"
#include "platform/read_file.h"

namespace rix::common::http {

using errors::fail;

namespace fs = std::filesystem;

Result<fs::path> GetCacheDir(const Inputs& inputs) {
  // The cache directory is itself a Result; a failure to determine it is passed on unchanged.
  if (!inputs.cacheDir) return fail(inputs.cacheDir.error());
  const fs::path& dir = *inputs.cacheDir;
  std::error_code ec;
  fs::create_directories(dir, ec);
  // create_directories reports no error when the directory already exists, so only a real failure
  // becomes a "mkdir" path error.
  if (ec) return fail(pathError("mkdir", dir, ec));
  (void)common::fs::HideDirectory(dir.parent_path());
  (void)common::fs::HideDirectory(dir);
  return dir;
}

void pruneURLCacheEntries(const fs::path& dir, std::string_view normalizedUrl, const fs::path& keep) {
  const std::string prefix = cacheFilePrefix(normalizedUrl);
  // Older names of an http(s) URL have "___" after the scheme, where an
  // escaped name has "_3A": one form's prefix never matches the other's.
  const std::string legacyPrefix = legacyCacheFilePrefix(normalizedUrl);
  // Paths are compared case-folded, so a `keep` that differs from the listed path only in letter
  // case is still spared.
  const std::string keepText = text::caseFold(keep.string());
  std::error_code ec;
  // An error opening or advancing the iterator ends the scan quietly; files removed before it stay
  // removed.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) && !name.starts_with(legacyPrefix)) continue;
    if (text::caseFold(it->path().string()) == keepText) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

std::optional<CachedEntry> FindCachedForURL(const Inputs& inputs, std::string_view url) {
  auto dir = GetCacheDir(inputs);
  if (!dir) return std::nullopt;
  auto normalized = normalizeURL(url);
  if (!normalized) return std::nullopt;
  std::string prefix = cacheFilePrefix(*normalized);

  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  if (ec) return std::nullopt;
  std::optional<fs::path> best;
  fs::file_time_type bestTime{};
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code entryError;
    if (!it->is_regular_file(entryError)) continue;
    std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    fs::file_time_type modified = it->last_write_time(entryError);
    if (entryError) continue;
    // Newer wins; on equal times the name that sorts first wins, so the choice does not depend on
    // directory order.
    if (!best || modified > bestTime || (modified == bestTime && name < best->filename().string())) {
      best = it->path();
      bestTime = modified;
    }
  }
  if (!best) return std::nullopt;

  auto content = platform::ReadFile(*best);
  // An empty file counts as no entry, the same as an unreadable one.
  if (!content || content->empty()) return std::nullopt;
  // The ETag is what follows the prefix: with prefix "P" and file "Pabc", etag is "abc".
  return CachedEntry{std::move(*content), best->filename().string().substr(prefix.size()), bestTime};
}

}  // namespace rix::common::http
