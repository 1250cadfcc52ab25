// The on-disk download cache: one file per URL and ETag holding the raw
// body, in ".cache/http" beside the install root.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::common::http {

// The cache directory, created when missing: the parent of the `root`
// setting (trimmed, %NAME% references expanded, cleaned) joined with
// ".cache/http", or the executable's directory joined with it when `root`
// is empty. It and its ".cache" parent are hidden on every look-up.
[[nodiscard]] Result<std::filesystem::path> GetCacheDir();

struct CachedEntry {
  std::string content;
  std::string etag;  // the sanitised ETag part of the file name
  std::filesystem::file_time_type modified;
};

// The newest non-empty cache entry of the URL (ties: the name that sorts
// first); nullopt when there is none or it cannot be read.
std::optional<CachedEntry> FindCachedForURL(std::string_view url);

// Deletes every cache file of the URL prefix but `keep`; failures are
// ignored.
void pruneURLCacheEntries(const std::filesystem::path& dir, std::string_view prefix,
                          const std::filesystem::path& keep);

// "%NAME%" replaced by the variable's value where it is set.
std::string expandPercentReferences(std::string_view text);
// Lexical cleaning without a trailing separator ("a/b/" -> "a/b").
std::filesystem::path cleanPath(const std::filesystem::path& path);

}  // namespace rix::common::http
