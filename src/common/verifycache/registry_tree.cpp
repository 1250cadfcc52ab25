// The cache root in the registry, reading records and removing them all.
#include <algorithm>

#include "common/errors/format.h"
#include "common/preferences/preferences.h"
#include "common/registry/registry.h"
#include "common/text/text.h"
#include "common/verifycache/records.h"

namespace rix::common::verifycache {

using errors::fail;
using errors::failf;

// The write root is trimmed and stripped of trailing '/' so the join never doubles the separator;
// e.g. " HKCU/Software/x// " becomes "HKCU/Software/x/VerifyCache". Paths keep '/' here;
// parseRegistryPath converts them later.
std::string cacheRoot() {
  std::string_view root = text::trimSpace(preferences::WriteRoot());
  while (root.ends_with('/')) root.remove_suffix(1);
  return std::string(root) + "/VerifyCache";
}

// Executable records sit directly under the root, on the same level as the "scripts" subkey that
// holds script records.
std::string cacheEntryRoot(std::string_view cacheKey) { return cacheRoot() + "/" + std::string(cacheKey); }

std::string scriptCacheRoot() { return cacheRoot() + "/scripts"; }

std::string scriptCacheEntryRoot(std::string_view cacheKey) {
  return scriptCacheRoot() + "/" + std::string(cacheKey);
}

Result<registry::ValueMap> readCacheEntry(std::string_view cacheKey) {
  return registry::GetAll(cacheEntryRoot(cacheKey));
}

Result<registry::ValueMap> readScriptCacheEntry(std::string_view cacheKey) {
  return registry::GetAll(scriptCacheEntryRoot(cacheKey));
}

// Deleting the root's tree removes executable records and the scripts subtree in one pass.
Status invalidateAllVerifyCacheEntries() { return deleteRegistryTree(cacheRoot()); }

Result<RegistryKeyPath> parseRegistryPath(std::string_view path) {
  std::string text(text::trimSpace(path));
  if (text.empty()) return fail("registry path is required");
  // Separators are unified first so the split below finds the first one of either kind.
  std::ranges::replace(text, '/', '\\');
  const std::size_t split = text.find('\\');
  const std::string_view rootText = text::trimSpace(std::string_view(text).substr(0, split));
  std::string root = text::toUpper(rootText);
  // A trailing ':' on the root is accepted; e.g. "hkcu:/Software/X" gives CurrentUser with subPath
  // "Software\X".
  if (root.ends_with(':')) root.pop_back();
  RegistryKeyPath out{};
  if (root == "HKEY_LOCAL_MACHINE" || root == "HKLM") {
    out.root = platform::RegistryHive::LocalMachine;
  } else if (root == "HKEY_CURRENT_USER" || root == "HKCU") {
    out.root = platform::RegistryHive::CurrentUser;
  } else {
    // Quotes the root as it was given (trimmed, original case), not the upper-cased form.
    return failf("unsupported registry root {}", errors::quote(rootText));
  }
  // A bare root with no separator gives an empty subPath, which both delete functions treat as
  // nothing to do, so a whole hive is never deleted.
  std::string_view rest = split == std::string::npos ? std::string_view() : std::string_view(text).substr(split + 1);
  rest = text::trimSpace(rest);
  while (rest.starts_with('\\')) rest.remove_prefix(1);
  out.subPath = std::string(rest);
  return out;
}

// Depth-first: every subkey's tree is removed before the key itself is removed through its parent.
Status deleteRegistryTree(std::string_view path) {
  ASSIGN_OR_RETURN(const RegistryKeyPath parsed, parseRegistryPath(path));
  if (parsed.subPath.empty()) return {};
  {
    auto key = platform::RegistryStore::current().openKey(parsed.root, parsed.subPath, platform::regaccess::kAllAccess);
    if (!key) {
      // A key that fails to open with code 2 counts as already gone. Any other failure to open is
      // wrapped as "open verify cache root", even for deeper keys.
      if (errors::codeOf(key.error()) == 2) return {};
      return fail(errors::wrap("open verify cache root", key.error()));
    }
    ASSIGN_OR_RETURN(const std::vector<std::string> names, key->subKeyNames());
    // Child paths are built from the original text plus "\" and parsed again. The first failing
    // child stops the walk, and the deletions already done stay.
    for (const std::string& name : names) TRY(deleteRegistryTree(std::string(path) + "\\" + name));
  }
  return deleteRegistrySubKey(path);
}

// Opens the parent with set-value access and removes only the last component. A path with a single
// component, such as "HKCU\Software", is refused rather than deleted from the hive root.
Status deleteRegistrySubKey(std::string_view path) {
  ASSIGN_OR_RETURN(const RegistryKeyPath parsed, parseRegistryPath(path));
  if (parsed.subPath.empty()) return {};
  const std::size_t last = parsed.subPath.rfind('\\');
  if (last == std::string::npos) return failf("registry path {} has no subkey to delete", errors::quote(path));
  auto parent = platform::RegistryStore::current().openKey(parsed.root, parsed.subPath.substr(0, last),
                                                           platform::regaccess::kSetValue);
  if (!parent) {
    // A missing parent or child (code 2) counts as success, so a second delete of the same path
    // does nothing.
    if (errors::codeOf(parent.error()) == 2) return {};
    return fail(parent.error());
  }
  if (auto deleted = parent->deleteSubKey(parsed.subPath.substr(last + 1));
      !deleted && errors::codeOf(deleted.error()) != 2) {
    return fail(deleted.error());
  }
  return {};
}

}  // namespace rix::common::verifycache
