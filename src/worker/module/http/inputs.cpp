/*
 * Builds the http module's request inputs from the current settings snapshot. The proxy fields are
 * copied unchanged. The download cache directory comes from the configured root, or else from the
 * executable's folder.
 */
#include "worker/module/http/inputs.h"

#include "common/fs/clean_path.h"
#include "common/settings/settings.h"
#include "common/settings/snapshot.h"
#include "common/text/text.h"
#include "platform/executable.h"

namespace rix::sync::worker::module {

common::http::Inputs httpInputs() {
  const common::settings::Snapshot settings = common::settings::Current();
  common::http::Inputs inputs{.proxy = {.address = settings->Proxy,
                                        .auth = settings->ProxyAuth,
                                        .authType = settings->ProxyAuthType}};
  // Trimming happens before environment expansion, so a root made only of spaces counts as unset.
  const std::string root = common::settings::ExpandEnvironment(common::text::trimSpace(settings->Root));
  if (!root.empty()) {
    inputs.cacheDir = std::filesystem::path(common::fs::DirPath(root)) / ".cache" / "http";
  } else if (Result<std::filesystem::path> exe = platform::executablePath()) {
    inputs.cacheDir = exe->parent_path() / ".cache" / "http";
  } else {
    // When there is neither a root nor an executable path, the cache directory holds the lookup
    // error in place of a path.
    inputs.cacheDir = std::unexpected(exe.error());
  }
  return inputs;
}

}  // namespace rix::sync::worker::module
