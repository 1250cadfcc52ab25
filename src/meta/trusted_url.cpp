/*
 * Decides whether a feed URL may be read: it must parse, use https, and have a host-and-port equal
 * to or under a trusted host. When that host is also the build's code host, the path must lie
 * inside the build's repository with no dot segments. Refusals for a bad URL, scheme or code-host
 * path are written to standard error; a host that is not listed is refused silently.
 */
#include "meta/trusted_url.h"

#include <fmt/format.h>

#include "build/build_config.h"
#include "common/text/text.h"
#include "common/url/url.h"
#include "platform/console.h"

namespace rix::sync::meta {
namespace {

void tell(const std::string& line) { platform::Console::write(platform::StandardStream::Error, line); }

std::vector<std::string> hostList(std::string_view commaSeparated) {
  std::vector<std::string> hosts;
  // " a.com, ,b.com" gives a.com and b.com; empty entries are dropped.
  for (const std::string& part : common::text::split(commaSeparated, ",")) {
    std::string_view host = common::text::trimSpace(part);
    if (!host.empty()) hosts.emplace_back(host);
  }
  return hosts;
}

bool onHost(std::string_view host, std::string_view trusted) {
  // The character before the match must be a dot, so "cdn.example.org" is on "example.org" but
  // "badexample.org" is not.
  return host == trusted || (host.size() > trusted.size() && host.ends_with(trusted) &&
                             host[host.size() - trusted.size() - 1] == '.');
}

// A dot segment, written plainly or escaped, would let the server resolve
// the path to somewhere outside the repository.
bool hasDotSegment(std::string_view path) {
  for (const std::string& segment : common::text::split(path, "/")) {
    const std::string s = common::text::asciiLower(segment);
    // Lowering first also catches "%2E" and mixed-case forms.
    if (s == "." || s == ".." || s == "%2e" || s == "%2e%2e" || s == ".%2e" || s == "%2e.") return true;
  }
  return false;
}

// URLs on the code-hosting host must name the project's repository.
bool repositoryPath(const common::url::Url& u, std::string_view url) {
  const std::string_view repo = build::kCodeHostRepository;
  if (repo.empty()) return true;
  // The '/' check keeps "/org/repo" from admitting "/org/repository".
  const bool under = (u.path == repo || (u.path.starts_with(repo) && u.path[repo.size()] == '/')) &&
                     !hasDotSegment(u.path);
  if (!under) tell(fmt::format("untrusted code-host URL path: {} ({})\n", u.path, url));
  return under;
}

}  // namespace

bool IsTrustedURL(std::string_view url, std::span<const std::string> hosts) {
  Result<common::url::Url> parsed = common::url::Parse(url);
  if (!parsed) {
    tell(fmt::format("invalid URL: {} error: {}\n", url, parsed.error().message()));
    return false;
  }
  if (parsed->scheme != "https") {
    tell(fmt::format("untrusted URL scheme: {}\n", parsed->scheme));
    return false;
  }
  // The port is part of the compared host, so "example.org:8443" does not match "example.org".
  const std::string host = parsed->hostPort();
  for (const std::string& trusted : hosts) {
    if (!onHost(host, trusted)) continue;
    if (!build::kCodeHost.empty() && onHost(host, build::kCodeHost)) return repositoryPath(*parsed, url);
    return true;
  }
  return false;
}

std::vector<std::string> NewsTrustedHosts() { return hostList(build::kNewsTrustedHosts); }
std::vector<std::string> ReleaseTrustedHosts() { return hostList(build::kReleaseTrustedHosts); }

}  // namespace rix::sync::meta
