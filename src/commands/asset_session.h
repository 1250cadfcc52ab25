// What every download of one `update` run shares: the roots it fetches
// from, the directories it writes to, and one HTTP client, so that the HEAD
// and GET requests to the asset server reuse their connections.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/http/client.h"
#include "common/http/inputs.h"
#include "common/settings/record.h"

namespace rix::sync::commands {

struct AssetSession {
  std::vector<std::string> roots;      // asset server base URLs, tried in order
  std::filesystem::path syncRoot;      // where assets land
  std::filesystem::path metadataRoot;  // where the ETag sidecars live
  bool allowInsecure = false;          // any server certificate accepted
  common::http::Inputs inputs;         // proxy and download cache
  common::http::Client client;

  // What this run has learnt of the server, so that an asset visited again
  // asks nothing twice: URLs that answered 404, and URLs whose file was
  // fetched or found current (each with its local path).
  std::set<std::string> missing;
  std::set<std::pair<std::string, std::filesystem::path>> current;
};

// A session under `settings` (`allow_insecure_downloads`, the proxy, the
// download cache) with a client of the default time limit.
AssetSession openAssetSession(std::vector<std::string> roots, std::filesystem::path syncRoot,
                              std::filesystem::path metadataRoot, const common::settings::Settings& settings);

}  // namespace rix::sync::commands
