#include "common/urlguard/remote_url.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

namespace rix::common::urlguard::internal {
namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// A zone is one or more unreserved characters or percent-escapes; returns
// it decoded.
std::optional<std::string> decodeZone(std::string_view zone) {
  if (zone.empty()) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < zone.size(); ++i) {
    if (zone[i] == '%') {
      if (i + 2 >= zone.size() || !isHex(zone[i + 1]) || !isHex(zone[i + 2])) return std::nullopt;
      out.push_back(static_cast<char>(hexValue(zone[i + 1]) * 16 + hexValue(zone[i + 2])));
      i += 2;
    } else if (isUnreserved(zone[i])) {
      out.push_back(zone[i]);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Takes the zone out of the authority's IPv6 literal, so the grammar reads
// the address alone; returns the zone, decoded.
std::optional<std::string> takeZone(std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon > text.find_first_of("/?#")) return std::nullopt;
  if (text.compare(colon + 1, 2, "//") != 0) return std::nullopt;
  size_t authority = colon + 3;
  size_t end = std::min(text.size(), text.find_first_of("/?#", authority));
  size_t open = text.find('[', authority);
  size_t close = text.find(']', authority);
  if (open >= end || close >= end || close < open) return std::nullopt;
  size_t zone = text.find("%25", open);
  if (zone >= close || !url::ParseIPv6(std::string_view(text).substr(open + 1, zone - open - 1))) {
    return std::nullopt;
  }
  std::optional<std::string> decoded = decodeZone(std::string_view(text).substr(zone + 3, close - zone - 3));
  if (decoded) text.erase(zone, close - zone);
  return decoded;
}

// Bytes beyond ASCII as percent-escapes, which the grammar accepts in every
// part that may hold them and decodes in the host.
std::string escapeBeyondAscii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

}  // namespace

Result<RemoteUrl> parseRemoteUrl(std::string_view text) {
  std::string prepared(text);
  std::optional<std::string> zone = takeZone(prepared);
  prepared = escapeBeyondAscii(prepared);
  Result<url::Url> parsed = url::Parse(prepared);
  if (!parsed) {
    // The text as written fails as well; its error points into what the
    // user wrote.
    Result<url::Url> asWritten = url::Parse(text);
    return errors::fail(asWritten ? parsed.error() : asWritten.error());
  }
  RemoteUrl out{*std::move(parsed), {}};
  out.host = out.url.host;
  if (zone && out.url.ipLiteral) out.host += "%" + *zone;
  return out;
}

}  // namespace rix::common::urlguard::internal
