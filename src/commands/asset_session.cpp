/*
 * Builds a session whose client and stored inputs come from the same settings, so that proxy and
 * insecure-download choices agree across every request of a run. The 404 and current sets start
 * empty.
 */
#include "commands/asset_session.h"

#include "common/http_settings/http_settings.h"

namespace rix::sync::commands {

AssetSession openAssetSession(std::vector<std::string> roots, std::filesystem::path syncRoot,
                              std::filesystem::path metadataRoot, const common::settings::Settings& settings) {
  common::http::Inputs inputs = common::http::InputsFor(settings);
  common::http::Client client = common::http::NewClient({}, settings.AllowInsecureDownloads, inputs);
  return AssetSession{
      .roots = std::move(roots),
      .syncRoot = std::move(syncRoot),
      .metadataRoot = std::move(metadataRoot),
      .allowInsecure = settings.AllowInsecureDownloads,
      .inputs = std::move(inputs),
      .client = std::move(client),
      .missing = {},
      .current = {},
  };
}

}  // namespace rix::sync::commands
