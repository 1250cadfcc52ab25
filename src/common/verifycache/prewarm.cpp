// Signing installed Node.js versions ahead of their first start.
#include <algorithm>

#include "common/settings/snapshot.h"
#include "common/text/text.h"
#include "common/verifycache/records.h"
#include "platform/os_error.h"
#include "platform/path_style.h"

namespace rix::common::verifycache {

using errors::fail;

// Uses the allowed signers of the current settings snapshot.
Status PrewarmVerifyCache(bool full) { return prewarmVerifyCache(full, settings::Current()->AllowedSigners); }

Status prewarmVerifyCache(bool full, const std::vector<std::string>& signers) {
  const std::string_view installs = text::trimSpace(settings::Current()->Root);
  // With no installs root configured, there is nothing to warm and the call succeeds.
  if (installs.empty()) return {};
  ASSIGN_OR_RETURN(const std::vector<std::filesystem::path> targets, prewarmTargets(installs, full));
  // Only the first failure is kept; every target is still tried, and that first error is returned
  // at the end.
  Status first;
  for (const std::filesystem::path& target : targets) {
    Status signedNode = SignNodeCacheWithSigners(target.string(), signers);
    if (first && !signedNode) first = std::move(signedNode);
    // The version's scripts live in the directory that holds node.exe.
    Status signedScripts = SignVersionScripts(target.parent_path().string());
    if (first && !signedScripts) first = std::move(signedScripts);
  }
  return first;
}

Result<std::vector<std::filesystem::path>> prewarmTargets(std::string_view installsDir, bool full) {
  const std::filesystem::path installs = platform::pathFromUtf8(installsDir);
  std::vector<std::filesystem::path> targets;
  std::error_code ec;
  if (full) {
    // Like a glob of installs/v*/node.exe: unreadable directories give no
    // match rather than an error.
    std::vector<std::string> versions;
    // An error opening or advancing the iterator simply ends the listing, leaving the versions
    // found so far.
    for (std::filesystem::directory_iterator it(installs, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // The match is case-sensitive, so a directory named "V18" is skipped.
      if (name.starts_with('v')) versions.push_back(name);
    }
    // The order is string order, so "v10.0.0" comes before "v9.0.0".
    std::ranges::sort(versions);
    for (const std::string& version : versions) {
      std::filesystem::path node = installs / platform::pathFromUtf8(version) / "node.exe";
      std::error_code statError;
      // symlink_status counts a dangling link as present, and a stat error counts as absent.
      if (std::filesystem::exists(std::filesystem::symlink_status(node, statError))) {
        targets.push_back(std::move(node));
      }
    }
    return targets;
  }

  const settings::Snapshot s = settings::Current();
  std::string version(text::trimSpace(s->ActiveVersion));
  if (version.empty()) version = text::trimSpace(s->LastVersion);
  if (version.empty()) return targets;
  version = text::toLower(version);
  // For example, an active version of "V18.2.0" becomes "18.2.0" and then the path
  // installs/v18.2.0/node.exe.
  if (version.starts_with('v')) version.erase(0, 1);
  std::filesystem::path node = installs / platform::pathFromUtf8("v" + version) / "node.exe";
  const std::filesystem::file_status st = std::filesystem::status(node, ec);
  // A missing executable just yields no target; any other stat error fails the call.
  if (ec && platform::errorKind(ec) != errors::Kind::NotFound) return fail(platform::pathError("stat", node, ec));
  if (std::filesystem::exists(st)) targets.push_back(std::move(node));
  return targets;
}

}  // namespace rix::common::verifycache
