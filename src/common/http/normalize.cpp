#include "common/http/normalize.h"

#include "common/http/url.h"
#include "common/text/text.h"

namespace rix::common::http {

using errors::fail;
using errors::failf;

Result<std::string> normalizeURL(std::string_view url) {
  ASSIGN_OR_RETURN(Url u, parseUrl(text::trimSpace(url)));
  u.fragment.reset();
  u.host = text::toLower(u.host);
  if (!u.path.empty() && u.path != "/") {
    std::string path;
    for (const std::string& segment : text::split(u.path, "/")) {
      if (!segment.empty()) path += "/" + segment;
    }
    u.path = path.empty() ? "/" : path;
  }
  return u.toString();
}

std::string normalizeEtag(std::string_view etag) {
  std::string_view s = text::trimSpace(etag);
  if (s.starts_with("W/")) s.remove_prefix(2);
  s = text::trimSpace(s);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(s);
}

namespace {

// The nine characters no Windows file name may hold become "_".
std::string replaceReserved(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    switch (c) {
      case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
        c = '_';
        break;
      default:
        break;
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
  return sanitizeFileName(std::string(normalizedUrl) + "__" + std::string(normalizedEtag));
}

std::string cacheFilePrefix(std::string_view normalizedUrl) {
  // The same replacement as the whole name's; with "__" it is never empty.
  return replaceReserved(normalizedUrl) + "__";
}

}  // namespace rix::common::http
