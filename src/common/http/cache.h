// The on-disk download cache: one file per URL and ETag holding the raw
// body, in the directory the caller's inputs name. Entries appear whole:
// each is written under no name and given its own once its body is
// complete.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/errors/errors.h"
#include "common/http/inputs.h"

namespace rix::common::http {

// The cache directory of `inputs`, created when missing; it and its parent
// (".cache") are hidden on every look-up, failures to hide ignored.
[[nodiscard]] Result<std::filesystem::path> GetCacheDir(const Inputs& inputs);

struct CachedEntry {
  std::string content;
  std::string etag;  // the sanitised ETag part of the file name
  std::filesystem::file_time_type modified;
};

// The newest non-empty cache entry of the URL (ties: the name that sorts
// first); nullopt when there is none or it cannot be read.
std::optional<CachedEntry> FindCachedForURL(const Inputs& inputs, std::string_view url);

// Deletes every cache file of the normalised URL but `keep`, and the
// entries the URL had under the older form of names; failures are ignored.
void pruneURLCacheEntries(const std::filesystem::path& dir, std::string_view normalizedUrl,
                          const std::filesystem::path& keep);

}  // namespace rix::common::http
