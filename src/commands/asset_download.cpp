/*
 * Downloads one asset by trying each root and, within a root, each architecture-qualified name
 * through the session's ETag downloader; a 404 moves on and any other failure stops. After each
 * attempt the file at the local path is verified against its SHA-256 digest or deleted, except the
 * hash catalog. downloadAssetFromRoots drives downloadAsset, which calls verifyDownloadedAsset
 * after a fetch and discardUnverified on failure.
 */
#include "commands/asset_download.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "commands/arch_assets.h"
#include "commands/etag_download.h"
#include "commands/http_status.h"
#include "common/text/text.h"
#include "platform/console.h"
#include "platform/path_style.h"
#include "syncsafe/digest.h"

namespace rix::sync::commands {
namespace {

namespace fs = std::filesystem;
using common::errors::fail;
using common::errors::failf;
using common::errors::wrapAs;

bool isNotFoundStatus(const Error& e) {
  // Only an HTTP 404 counts as not found; a network error or any other status stops the search.
  const auto* status = common::errors::as<HttpStatusError>(e);
  return status != nullptr && status->Code == 404;
}

std::string lowerBaseName(std::string_view path) {
  std::string text(common::text::trimSpace(path));
  std::replace(text.begin(), text.end(), '\\', '/');
  return common::text::toLower(platform::pathFromUtf8(text).filename().string());
}

// Keeps the file at `local` only when it passes its check: a failed
// download may have left the cache's copy there, or an older file the
// current digests no longer vouch for.
void discardUnverified(const fs::path& local, std::string_view remote, const syncsafe::DigestMap& digests) {
  std::error_code ec;
  // symlink_status does not follow links, so a missing path, a symlink or a directory is left
  // untouched.
  if (!fs::is_regular_file(fs::symlink_status(local, ec))) return;
  if (!verifyDownloadedAsset(local, remote, digests)) fs::remove(local, ec);
}

}  // namespace

bool isSyncHashCatalog(std::string_view remote, const fs::path& local) {
  std::string name = lowerBaseName(remote);
  // Example: a blank remote falls back to the local path, so a local ".../Assets-Manifest.json"
  // still counts as the catalog.
  if (common::text::trimSpace(remote).empty()) name = lowerBaseName(local.string());
  return name == "assets-manifest.json";
}

Status verifyDownloadedAsset(const fs::path& local, std::string_view remote, const syncsafe::DigestMap& digests) {
  if (isSyncHashCatalog(remote, local)) return {};
  const std::string digest = syncsafe::LookupManifestHash(digests, remote, local.string());
  if (digest.empty()) return failf("missing SHA-256 digest in sync manifest for {}", remote);
  return syncsafe::VerifyFileSHA256(local, digest);
}

Status downloadAsset(AssetSession& session, std::string_view root, std::string_view remote, const fs::path& local,
                     const syncsafe::DigestMap& digests) {
  std::string name(remote);
  std::replace(name.begin(), name.end(), '\\', '/');
  // Leading slashes are dropped so that the name adds no extra "/" after the root in the URL
  // below.
  name.erase(0, name.find_first_not_of('/'));

  std::optional<Error> missing;
  for (const std::string& candidate : archAssetCandidates(name)) {
    auto changed = downloadWithETag(session, fmt::format("{}/{}", root, candidate), local);
    if (!changed) {
      // The last 404 is kept so that it becomes the cause of the final error when every name is
      // missing.
      if (isNotFoundStatus(changed.error())) {
        missing = changed.error();
        continue;
      }
      // The failed download may have left a file there; it stays only if it still verifies under
      // this candidate's name.
      discardUnverified(local, candidate, digests);
      return fail(wrapAs(fmt::format("download {} failed: {}", candidate, changed.error().message()), changed.error()));
    }
    platform::Console::write(platform::StandardStream::Output,
                             fmt::format("{} {}\n", *changed ? "updated" : "up to date", candidate));
    // The file is checked whether it was fetched or found current, so an unchanged file that the
    // digests no longer list is removed as well.
    if (auto checked = verifyDownloadedAsset(local, candidate, digests); !checked) {
      std::error_code ec;
      fs::remove(local, ec);
      return fail(wrapAs(fmt::format("download {} failed integrity check: {}", candidate, checked.error().message()),
                         checked.error()));
    }
    return {};
  }
  discardUnverified(local, name, digests);
  // With no candidates, because the name was blank, there is no 404 to report and a plain error
  // takes its place.
  const Error last = missing.value_or(Error("no candidate names"));
  return fail(wrapAs(fmt::format("download {} failed: {}", name, last.message()), last));
}

Status downloadAssetFromRoots(AssetSession& session, std::string_view remote, const fs::path& local,
                              const syncsafe::DigestMap& digests) {
  std::optional<Error> missing;
  for (const std::string& root : session.roots) {
    auto fetched = downloadAsset(session, root, remote, local, digests);
    if (fetched) return {};
    if (!isNotFoundStatus(fetched.error())) return fetched;
    missing = fetched.error();
  }
  if (missing) return fail(*missing);
  // Reached only when the session lists no roots.
  return failf("download {} failed: no asset roots available", remote);
}

}  // namespace rix::sync::commands
