// The spellings under which URLs and ETags are requested and cached, so
// that one resource has one cache key however its URL was written.
#pragma once

#include <string>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::common::http {

// Trims, parses, drops the fragment, lower-cases the host and collapses the
// path to its non-empty segments ("/a//b/" -> "/a/b", "//" -> "/"); the
// query stays as given. Fails with the parse error.
[[nodiscard]] Result<std::string> normalizeURL(std::string_view url);

// Trims, drops a weak "W/" marker and every surrounding double quote.
std::string normalizeEtag(std::string_view etag);

// File names of the download cache: the normalised URL, "__", then the
// normalised ETag, with < > : " / \ | ? * replaced by "_" ("unknown" when
// empty). Every entry of one URL begins with cacheFilePrefix of that URL.
std::string sanitizeFileName(std::string_view name);
std::string cacheFileName(std::string_view normalizedUrl, std::string_view normalizedEtag);
std::string cacheFilePrefix(std::string_view normalizedUrl);

}  // namespace rix::common::http
