/*
 * Turns a settings snapshot into the inputs the HTTP client uses: the proxy fields are copied as
 * they are, and the cache directory is derived from the root setting.
 */
#include "common/http_settings/http_settings.h"

#include <string>

#include "common/fs/clean_path.h"
#include "common/text/text.h"
#include "platform/executable.h"
#include "platform/path_style.h"

namespace rix::common::http {

Result<std::filesystem::path> CacheDirFor(std::string_view root) {
  // Expansion runs before the emptiness test, so a root of only spaces, or one that expands to
  // nothing, falls back to the executable's directory.
  const std::string expanded = settings::ExpandEnvironment(text::trimSpace(root));
  // This lookup comes first, so its failure is returned even when the root alone would have given
  // a directory.
  ASSIGN_OR_RETURN(std::filesystem::path exe, platform::executablePath());
  const std::filesystem::path base =
      expanded.empty() ? exe.parent_path() : platform::pathFromUtf8(common::fs::DirPath(expanded));
  // Example: with an empty root and the executable at C:\tools\rix.exe, the result is
  // C:\tools\.cache\http.
  return base / ".cache" / "http";
}

Inputs InputsFor(const settings::Settings& settings) {
  // The cache directory is kept as a Result, so a failed lookup travels inside Inputs instead of
  // failing this call.
  return {
      .proxy = {.address = settings.Proxy, .auth = settings.ProxyAuth, .authType = settings.ProxyAuthType},
      .cacheDir = CacheDirFor(settings.Root),
  };
}

}  // namespace rix::common::http
