/*
 * Parses URL references with uriparser into the Url record and writes them back. Parse takes
 * scheme, user info, host and port from the parser's ranges but splits path, query and fragment
 * from the original text; hostPort re-escapes the decoded host for both toString and redacted.
 * ParseIPv4 and ParseIPv6 reuse the parser's address grammars.
 */
#include "common/url/url.h"

#include <uriparser/Uri.h>
#include <uriparser/UriIp4.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace rix::common::url {

using errors::fail;

namespace {

struct UriOwner {
  UriUriA uri{};
  ~UriOwner() { uriFreeUriMembersA(&uri); }
};

bool present(const UriTextRangeA& r) { return r.first != nullptr; }

std::string textOf(const UriTextRangeA& r) {
  if (r.first == nullptr) return {};
  return std::string(r.first, static_cast<size_t>(r.afterLast - r.first));
}

std::string unescaped(std::string text) {
  // Unescaping in place can only shorten the text, so the returned end pointer gives the new
  // length; URI_FALSE leaves '+' as it is.
  const char* end = uriUnescapeInPlaceExA(text.data(), URI_FALSE, URI_BR_DONT_TOUCH);
  text.resize(static_cast<size_t>(end - text.data()));
  return text;
}

std::string asciiLower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The host is kept decoded; written back, every byte the host grammar does
// not allow as it stands is escaped again.
std::string escapeHost(std::string_view host) {
  static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=";
  std::string out;
  for (char c : host) {
    // Letters, digits and the unreserved and sub-delim punctuation stay literal; a decoded space,
    // for one, becomes "%20".
    if (std::isalnum(static_cast<unsigned char>(c)) || kAllowed.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::string serialize(const Url& u, bool redact) {
  std::string out;
  if (!u.scheme.empty()) out += u.scheme + ":";
  if (u.hasAuthority) {
    out += "//";
    if (!u.userInfo.empty()) {
      std::string_view info = u.userInfo;
      auto colon = info.find(':');
      // Only text after the first colon is hidden: "user:pw" becomes "user:xxxxx", and user info
      // without a colon is written unchanged.
      if (redact && colon != std::string_view::npos) {
        out.append(info.substr(0, colon)).append(":xxxxx");
      } else {
        out.append(info);
      }
      out += "@";
    }
    out += u.hostPort();
    // A path not starting with '/' would run into the authority, so a slash is put between them.
    if (!u.path.empty() && u.path.front() != '/') out += "/";
  }
  out += u.path;
  if (u.query) out += "?" + *u.query;
  if (u.fragment) out += "#" + *u.fragment;
  return out;
}

}  // namespace

Result<Url> Parse(std::string_view text) {
  UriOwner owner;
  const char* errorPos = nullptr;
  const char* first = text.data();
  const char* afterLast = text.data() + text.size();
  // An empty view may carry a null data pointer; pointing both ends at a literal gives the parser
  // a valid empty range.
  if (text.empty()) first = afterLast = "";
  int rc = uriParseSingleUriExA(&owner.uri, first, afterLast, &errorPos);
  if (rc == URI_ERROR_SYNTAX) {
    size_t offset = errorPos != nullptr ? static_cast<size_t>(errorPos - first) : text.size();
    if (offset >= text.size()) return fail(Error("unexpected end of URL", errors::Kind::InvalidArgument));
    return fail(Error(fmt::format("invalid character at offset {}", offset), errors::Kind::InvalidArgument));
  }
  if (rc != URI_SUCCESS) return fail(Error(fmt::format("URL parser error {}", rc)));
  const UriUriA& uri = owner.uri;

  Url out;
  out.scheme = asciiLower(textOf(uri.scheme));
  out.hasAuthority = present(uri.hostText);
  out.userInfo = textOf(uri.userInfo);
  // ip6 or ipFuture data marks a bracketed literal; an IPv4 host takes no brackets, so it does not
  // count here.
  out.ipLiteral = uri.hostData.ip6 != nullptr || present(uri.hostData.ipFuture);
  // Only registered names are percent-decoded; bracketed literals keep their text as written.
  out.host = out.ipLiteral ? textOf(uri.hostText) : unescaped(textOf(uri.hostText));
  out.port = textOf(uri.portText);

  // Path, query and fragment as written, split as RFC 3986 appendix B does
  // (the parser has checked the syntax; its ranges for empty parts do not
  // point into the text).
  std::string_view rest = text;
  // Skips "scheme:"; lower-casing keeps the scheme's length, so the prefix size still matches the
  // original text.
  if (!out.scheme.empty()) rest.remove_prefix(out.scheme.size() + 1);
  // Drops "//" and the authority up to the next '/', '?' or '#', or the whole rest when none
  // follows.
  if (rest.starts_with("//")) rest.remove_prefix(std::min(rest.size(), rest.find_first_of("/?#", 2)));
  size_t pathEnd = std::min(rest.size(), rest.find_first_of("?#"));
  out.path = rest.substr(0, pathEnd);
  rest.remove_prefix(pathEnd);
  if (rest.starts_with('?')) {
    size_t queryEnd = std::min(rest.size(), rest.find('#'));
    // For "a?b#c" the query is "b" and the fragment "c"; a bare "?" gives an empty query, distinct
    // from none.
    out.query = std::string(rest.substr(1, queryEnd - 1));
    rest.remove_prefix(queryEnd);
  }
  if (rest.starts_with('#')) out.fragment = std::string(rest.substr(1));
  return out;
}

std::string Url::hostPort() const {
  std::string out = ipLiteral ? "[" + host + "]" : escapeHost(host);
  if (!port.empty()) out += ":" + port;
  return out;
}

std::string Url::toString() const { return serialize(*this, false); }
std::string Url::redacted() const { return serialize(*this, true); }

std::optional<std::array<std::uint8_t, 4>> ParseIPv4(std::string_view text) {
  std::array<std::uint8_t, 4> octets{};
  if (text.empty()) return std::nullopt;
  if (uriParseIpFourAddressA(octets.data(), text.data(), text.data() + text.size()) != URI_SUCCESS) {
    return std::nullopt;
  }
  return octets;
}

std::optional<std::array<std::uint8_t, 16>> ParseIPv6(std::string_view text) {
  // Read as the host of "//[text]"; only address characters may take part,
  // so nothing in the text can end the literal early.
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; })) {
    return std::nullopt;
  }
  std::string reference = fmt::format("//[{}]", text);
  UriOwner owner;
  const char* errorPos = nullptr;
  if (uriParseSingleUriExA(&owner.uri, reference.data(), reference.data() + reference.size(), &errorPos) !=
          URI_SUCCESS ||
      owner.uri.hostData.ip6 == nullptr) {
    return std::nullopt;
  }
  std::array<std::uint8_t, 16> out{};
  std::copy(std::begin(owner.uri.hostData.ip6->data), std::end(owner.uri.hostData.ip6->data), out.begin());
  return out;
}

}  // namespace rix::common::url
