#include "common/http/url.h"

#include <uriparser/Uri.h>

#include "common/errors/format.h"
#include "common/text/text.h"

namespace rix::common::http {

using errors::fail;
using errors::failf;

namespace {

std::string range(const UriTextRangeA& r) {
  if (r.first == nullptr || r.afterLast == nullptr) return {};
  return std::string(r.first, r.afterLast);
}

bool present(const UriTextRangeA& r) { return r.first != nullptr; }

std::string serialize(const Url& u, bool redact) {
  std::string out;
  if (!u.scheme.empty()) out += u.scheme + ":";
  if (u.hasAuthority) {
    out += "//";
    if (!u.userinfo.empty()) {
      std::string_view info = u.userinfo;
      auto colon = info.find(':');
      if (redact && colon != std::string_view::npos) {
        out.append(info.substr(0, colon)).append(":xxxxx");
      } else {
        out.append(info);
      }
      out += "@";
    }
    out += u.hostPort();
    if (!u.path.empty() && u.path.front() != '/') out += "/";
  }
  out += u.path;
  if (u.query) out += "?" + *u.query;
  if (u.fragment) out += "#" + *u.fragment;
  return out;
}

}  // namespace

std::string Url::hostPort() const {
  std::string out = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (!port.empty()) out += ":" + port;
  return out;
}

std::string Url::toString() const { return serialize(*this, false); }
std::string Url::redacted() const { return serialize(*this, true); }

Result<Url> parseUrl(std::string_view text) {
  UriUriA uri{};
  const char* errorPos = nullptr;
  const char* first = text.data();
  const char* afterLast = text.data() + text.size();
  std::string empty;
  if (text.empty()) first = afterLast = empty.c_str();
  if (uriParseSingleUriExA(&uri, first, afterLast, &errorPos) != URI_SUCCESS) {
    uriFreeUriMembersA(&uri);
    std::string reason = errorPos != nullptr && errorPos < afterLast
                             ? fmt::format("invalid character {} at offset {}",
                                           errors::quote(std::string_view(errorPos, 1)), errorPos - first)
                             : std::string("malformed URL");
    return fail(Error::withDetail(fmt::format("parse {}: {}", errors::quote(text), reason),
                                  UrlParseError{reason}, errors::Kind::InvalidArgument));
  }

  Url u;
  u.scheme = text::asciiLower(range(uri.scheme));
  u.hasAuthority = present(uri.hostText);
  u.userinfo = range(uri.userInfo);
  u.host = range(uri.hostText);
  u.port = range(uri.portText);
  if (uri.pathHead != nullptr) {
    if (u.hasAuthority || uri.absolutePath) u.path = "/";
    bool firstSegment = true;
    for (const UriPathSegmentA* s = uri.pathHead; s != nullptr; s = s->next) {
      if (!firstSegment) u.path += "/";
      u.path += range(s->text);
      firstSegment = false;
    }
  } else if (uri.absolutePath) {
    u.path = "/";
  }
  if (present(uri.query)) u.query = range(uri.query);
  if (present(uri.fragment)) u.fragment = range(uri.fragment);
  uriFreeUriMembersA(&uri);
  return u;
}

}  // namespace rix::common::http
