// The spellings under which URLs and ETags are requested and cached, so
// that one resource has one cache key however its URL was written.
#pragma once

#include <string>
#include <string_view>

#include "common/errors/errors.h"
#include "common/url/url.h"

namespace rix::common::http {

// Parses a URL; fails with "parse \"<text>\": <reason>".
[[nodiscard]] Result<url::Url> parseURL(std::string_view text);

// Trims, parses, drops the fragment, lower-cases the host and collapses the
// path to its non-empty segments ("/a//b/" -> "/a/b", "//" -> "/"); the
// query stays as given. Fails with the parse error.
[[nodiscard]] Result<std::string> normalizeURL(std::string_view url);

// Trims, drops a weak "W/" marker and every surrounding double quote.
std::string normalizeEtag(std::string_view etag);

// < > : " / \ | ? * replaced by "_" ("unknown" when empty).
std::string sanitizeFileName(std::string_view name);

// File names of the download cache: the normalised URL with "_" and the
// nine characters no Windows file name may hold written as "_" and two hex
// digits, then "__", then the sanitised ETag. The URL part never holds
// "__", so every entry of one URL, and no other, begins with
// cacheFilePrefix of that URL.
std::string cacheFileName(std::string_view normalizedUrl, std::string_view normalizedEtag);
std::string cacheFilePrefix(std::string_view normalizedUrl);
// The prefix entries of the URL had before the URL part was escaped; such
// entries are no longer read, only deleted.
std::string legacyCacheFilePrefix(std::string_view normalizedUrl);

}  // namespace rix::common::http
