/*
 * Turns relative names, such as manifest entries, into local paths that cannot leave a given root.
 * JoinPathUnderRoot refuses names that are blank, absolute, drive-lettered or hold '..'. It joins
 * the rest to the cleaned root and checks that the result still begins with that root.
 * ResolveManifestAsset first places an entry under its manifest's remote folder, then joins it in
 * the same way.
 */
#include "syncsafe/paths.h"

#include <algorithm>

#include "common/errors/format.h"
#include "common/text/text.h"
#include "platform/path_style.h"

namespace rix::sync::syncsafe {

using common::errors::fail;
using common::errors::failf;
using common::errors::quote;
namespace fs = std::filesystem;

namespace {

constexpr char kSeparator = fs::path::preferred_separator;

bool hasDriveLetter(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

// Lexical cleaning: "." and ".." resolved, separators collapsed, no
// trailing separator except on a root; "." for nothing.
fs::path clean(const fs::path& p) {
  fs::path::string_type s = p.lexically_normal().native();
  while (s.size() > 1 && s.back() == kSeparator) s.pop_back();
  return s.empty() ? fs::path(".") : fs::path(s);
}

}  // namespace

Result<fs::path> JoinPathUnderRoot(const fs::path& root, std::string_view rel) {
  std::string converted(common::text::trimSpace(rel));
  if (converted.empty()) return fail("empty relative path");
  // Both separator kinds become the native one before the checks, so "a\b" and "a/b" are judged
  // alike.
  std::replace(converted.begin(), converted.end(), '/', kSeparator);
  std::replace(converted.begin(), converted.end(), '\\', kSeparator);
  const fs::path relPath = platform::pathFromUtf8(converted);
  if (converted.front() == kSeparator || hasDriveLetter(converted) || relPath.is_absolute() || relPath.has_root_name()) {
    return failf("invalid path {}: absolute paths are not allowed", quote(converted));
  }
  // Any "..", even inside a name such as "a..b", is refused.
  if (converted.find("..") != std::string::npos) {
    return failf("invalid path {}: path traversal is not allowed", quote(converted));
  }
  const fs::path base = clean(root);
  const fs::path joined = clean(base / relPath);
  // Neither ".." nor a root is left in `rel`, so a relative "." root holds
  // whatever it gives.
  if (base == ".") return joined;
  const fs::path::string_type& b = base.native();
  const fs::path::string_type& j = joined.native();
  // Requiring a separator after the root keeps "/srv/data" from accepting "/srv/database"; a root
  // that already ends in a separator is matched as it is.
  const bool under = j == b || (b.back() == kSeparator ? j.starts_with(b) : j.starts_with(b + fs::path::value_type(kSeparator)));
  if (!under) return failf("invalid path {}: escapes destination root", quote(converted));
  return joined;
}

Result<ManifestAsset> ResolveManifestAsset(const fs::path& syncRoot, std::string_view manifestRemote,
                                           std::string_view entry) {
  std::string name(common::text::trimSpace(entry));
  std::replace(name.begin(), name.end(), '\\', '/');
  name.erase(0, name.find_first_not_of('/'));
  if (name.empty()) return fail("empty manifest file path");
  if (name.find("..") != std::string::npos) return failf("invalid manifest file path {}", quote(entry));

  std::string manifest(manifestRemote);
  std::replace(manifest.begin(), manifest.end(), '\\', '/');
  const size_t slash = manifest.rfind('/');
  // The manifest's folder without slashes at either end: "/Sync/amd64/manifest.json" gives
  // "Sync/amd64", and a bare name gives none.
  std::string prefix = slash == std::string::npos ? std::string() : manifest.substr(0, slash);
  prefix.erase(0, prefix.find_first_not_of('/'));
  prefix.erase(prefix.find_last_not_of('/') + 1);

  ManifestAsset asset;
  // An entry already inside that folder, compared without case, stays as it is; otherwise it goes
  // under the folder, so "a.dll" with prefix "sync/amd64" becomes "sync/amd64/a.dll".
  const bool inPrefix = common::text::toLower(name).starts_with(common::text::toLower(prefix) + "/");
  asset.remote = !prefix.empty() && !inPrefix ? prefix + "/" + name : name;
  ASSIGN_OR_RETURN(asset.local, JoinPathUnderRoot(syncRoot, asset.remote));
  return asset;
}

}  // namespace rix::sync::syncsafe
