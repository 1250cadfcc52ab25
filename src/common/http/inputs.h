// What the tool's settings decide for this package, handed in by the caller
// with every client and download: the package never reads the settings
// record itself, so a request sees one consistent set of values however the
// record changes meanwhile.
#pragma once

#include <filesystem>
#include <string>

#include "common/errors/errors.h"

namespace rix::common::http {

// The proxy the settings name, and the credentials meant for it alone.
struct ProxySetting {
  std::string address;   // `proxy`: proxy URL, or empty
  std::string auth;      // `proxy_auth`: secret, "user:password" or "<scheme> <credentials>"
  std::string authType;  // `proxy_auth_type`: "basic", "digest", "ntlm", "negotiate", "any" or empty
};

struct Inputs {
  ProxySetting proxy;
  // Where downloads keep their cache, or why there is no such place; made
  // (and hidden) when a download first needs it.
  Result<std::filesystem::path> cacheDir = std::unexpected(Error("no download cache directory"));
};

}  // namespace rix::common::http
