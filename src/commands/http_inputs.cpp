/*
 * Builds the HTTP inputs that downloads use from settings: the proxy configuration and a cache
 * directory under the configured root.
 */
#include "commands/http_inputs.h"

#include <string>

#include "common/fs/clean_path.h"
#include "common/text/text.h"
#include "platform/executable.h"

namespace rix::sync::commands {

namespace fs = std::filesystem;

Result<fs::path> httpCacheDir(std::string_view root) {
  // The root is trimmed and environment-expanded; if nothing is left, the cache goes beside the
  // executable, as in <exe dir>/.cache/http. The executable path is looked up even when a root is
  // set, so a failed lookup fails the call.
  const std::string expanded = common::settings::ExpandEnvironment(common::text::trimSpace(root));
  ASSIGN_OR_RETURN(fs::path exe, platform::executablePath());
  const fs::path base = expanded.empty() ? exe.parent_path() : fs::path(common::fs::DirPath(expanded));
  return base / ".cache" / "http";
}

common::http::Inputs httpInputs(const common::settings::Settings& settings) {
  return {
      .proxy = {.address = settings.Proxy, .auth = settings.ProxyAuth, .authType = settings.ProxyAuthType},
      .cacheDir = httpCacheDir(settings.Root),
  };
}

common::http::Inputs httpInputs() { return httpInputs(*common::settings::Global()); }

}  // namespace rix::sync::commands
