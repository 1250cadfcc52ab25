/*
 * Supplies the built-in asset server base URL from the build configuration.
 */
#include "build/build_config.h"
#include "commands/asset_roots.h"

namespace rix::sync::commands {

std::string_view assetBaseUrl() { return build::kAssetBaseUrl; }

}  // namespace rix::sync::commands
