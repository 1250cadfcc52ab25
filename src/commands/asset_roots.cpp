/*
 * Turns the built-in base URL into the root list: " x/ " becomes the single root "x", and a blank
 * or slash-only base gives no roots.
 */
#include "commands/asset_roots.h"

#include "common/text/text.h"

namespace rix::sync::commands {

std::vector<std::string> resolveAssetRoots() {
  std::string_view base = common::text::trimSpace(assetBaseUrl());
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  if (base.empty()) return {};
  return {std::string(base)};
}

}  // namespace rix::sync::commands
