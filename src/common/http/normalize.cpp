/*
 * Builds the canonical spellings used as cache keys: a URL normalised by parsing and rebuilding
 * it, and an ETag stripped of its weak marker and quotes. It also builds file names from both,
 * using a lossy "_" replacement for ETags and plain names and a reversible hex escape for the URL
 * part of cache names.
 */
#include "common/http/normalize.h"

#include <fmt/format.h>

#include "common/errors/format.h"
#include "common/text/text.h"

namespace rix::common::http {

using errors::fail;

Result<url::Url> parseURL(std::string_view text) {
  auto parsed = url::Parse(text);
  if (!parsed) {
    return fail(errors::wrapAs(fmt::format("parse {}: {}", errors::quote(text), parsed.error().message()),
                               parsed.error()));
  }
  return parsed;
}

Result<std::string> normalizeURL(std::string_view url) {
  ASSIGN_OR_RETURN(url::Url u, parseURL(text::trimSpace(url)));
  u.fragment.reset();
  u.host = text::toLower(u.host);
  if (!u.path.empty() && u.path != "/") {
    std::string path;
    // Empty segments left by doubled or trailing slashes are dropped: "/a//b/" splits into "",
    // "a", "", "b", "" and is rebuilt as "/a/b".
    for (const std::string& segment : text::split(u.path, "/")) {
      if (!segment.empty()) path += "/" + segment;
    }
    // A path of only slashes leaves no segment, so it becomes "/".
    u.path = path.empty() ? "/" : path;
  }
  return u.toString();
}

std::string normalizeEtag(std::string_view etag) {
  std::string_view s = text::trimSpace(etag);
  // Only an upper-case "W/" is taken as the weak marker; any quotes inside the value stay.
  if (s.starts_with("W/")) s.remove_prefix(2);
  s = text::trimSpace(s);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(s);
}

namespace {

constexpr std::string_view kReserved = "<>:\"/\\|?*";

std::string replaceReserved(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (kReserved.find(c) != std::string_view::npos) c = '_';
  }
  return out;
}

// Reversible, unlike replaceReserved: "_" itself is escaped too, so "_" is
// always followed by two hex digits and "__" cannot occur.
std::string escapeReserved(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '_' || kReserved.find(c) != std::string_view::npos) {
      // Each escaped character becomes "_" and its byte in two upper-case hex digits: "?" becomes
      // "_3F" and "_" becomes "_5F".
      out += fmt::format("_{:02X}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string sanitizeFileName(std::string_view name) {
  if (name.empty()) return "unknown";
  return replaceReserved(name);
}

std::string cacheFileName(std::string_view normalizedUrl, std::string_view normalizedEtag) {
  // The ETag part follows the "__" separator, so its lossy replacement cannot change which URL the
  // entry matches.
  return cacheFilePrefix(normalizedUrl) + replaceReserved(normalizedEtag);
}

std::string cacheFilePrefix(std::string_view normalizedUrl) { return escapeReserved(normalizedUrl) + "__"; }

std::string legacyCacheFilePrefix(std::string_view normalizedUrl) { return replaceReserved(normalizedUrl) + "__"; }

}  // namespace rix::common::http
