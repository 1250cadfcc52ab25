/*
 * Collects the doctor's view of the verify cache for one data root and turns it into report lines.
 * CollectStatus fills a CacheStatus from the public key file, the key container and the registry
 * records. WriteDoctorReport prints that status through the small line helpers. RepairForDoctor
 * ensures the key before it prewarms the cache.
 */
#include "common/verifycache/status.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "common/registry/registry.h"
#include "common/text/text.h"
#include "common/verifycache/files.h"
#include "common/verifycache/key.h"
#include "common/verifycache/records.h"
#include "platform/os_error.h"
#include "platform/path_style.h"

namespace rix::common::verifycache {

using errors::fail;

CollectedStatus CollectStatus(std::string_view dataRoot) {
  CollectedStatus out;
  auto root = internal::cleanDataRoot(dataRoot);
  // A data root that cannot be cleaned gives an empty status together with the error.
  if (!root) return {{}, fail(root.error())};
  CacheStatus& s = out.status;
  s.DataRoot = *root;
  s.PubKeyPath = PubKeyPath(s.DataRoot).string();

  // Only a missing public key counts as absent. Any other stat failure ends collection and returns
  // the partial status.
  std::error_code ec;
  const std::filesystem::file_status pub = std::filesystem::status(platform::pathFromUtf8(s.PubKeyPath), ec);
  if (ec && platform::errorKind(ec) != errors::Kind::NotFound) {
    out.error = fail(errors::wrap("failed to inspect public key", platform::pathError("stat", platform::pathFromUtf8(s.PubKeyPath), ec)));
    return out;
  }
  s.PubKeyPresent = std::filesystem::exists(pub);
  // Errors from the container check are ignored, so an unreadable container reads as absent.
  std::error_code containerError;
  s.KeyContainerPresent = std::filesystem::exists(KeyContainerPath(s.DataRoot), containerError);

  // A failed subkey listing leaves the count at 0 and the list empty. CacheEntries counts every
  // subkey of the root, but only records with a non-blank Path add to CachedPaths.
  if (auto keys = registry::GetSubKeys(cacheRoot())) {
    s.CacheEntries = static_cast<std::int64_t>(keys->size());
    for (const std::string& key : *keys) {
      auto values = readCacheEntry(key);
      if (!values) continue;
      const std::string path = entryString(*values, "Path");
      if (!text::trimSpace(path).empty()) s.CachedPaths.push_back(path);
    }
  }
  // Degraded depends only on the public key; a missing container or an empty cache does not make
  // it degraded.
  s.Degraded = !s.PubKeyPresent;
  return out;
}

std::string cacheRegistryLine() {
  std::string root = cacheRoot();
  std::ranges::replace(root, '/', '\\');
  return "entries at " + root;
}

std::string pubkeyDoctorLine(bool present, std::string_view pubKeyPath) {
  return fmt::format("{} ({})", present ? "present" : "missing", pubKeyPath);
}

std::string modeDoctorLine(std::int64_t entries, bool degraded) {
  // Degraded takes precedence over the count; e.g. 5 entries without a public key still report
  // degraded.
  if (degraded) return "degraded (full Authenticode verify on each spawn)";
  if (entries != 0) return "accelerated (pubkey + HKCU cache)";
  return "accelerated key ready; cache empty until install/use/reshim";
}

void WriteDoctorReport(std::ostream& out, const CacheStatus& status) {
  fmt::print(out, "Verify cache\n");
  fmt::print(out, "  Pubkey     : {}\n", pubkeyDoctorLine(status.PubKeyPresent, status.PubKeyPath));
  fmt::print(out, "  HKCU cache : {} {}\n", status.CacheEntries, cacheRegistryLine());
  for (const std::string& path : status.CachedPaths) fmt::print(out, "    - {}\n", path);
  fmt::print(out, "  Mode       : {}\n", modeDoctorLine(status.CacheEntries, status.Degraded));
}

Status RepairForDoctor(std::string_view dataRoot) {
  // A failure to ensure the key stops the repair before any signing. PrewarmVerifyCache does not
  // take dataRoot and picks its own targets.
  TRY(EnsureVerifyKey(dataRoot));
  return PrewarmVerifyCache(false);
}

}  // namespace rix::common::verifycache
