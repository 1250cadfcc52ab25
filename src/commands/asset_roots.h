// Where `update` fetches from: the asset server's base URLs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rix::sync::commands {

// The built-in asset server base URL. It sits alone in its translation
// unit so that the end-to-end test build of the tool can link its own in
// its place; the tool itself has no other way to change it.
std::string_view assetBaseUrl();

// The asset roots: the built-in base URL, trimmed and without trailing
// "/"; none when that leaves nothing.
std::vector<std::string> resolveAssetRoots();

}  // namespace rix::sync::commands
