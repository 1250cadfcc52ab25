/*
 * Parses textual registry paths into a hive and a backslash-separated subpath. parseValuePath
 * reuses parseKeyPath and then splits off the last component as the value name.
 */
#include "common/registry/path.h"

#include <algorithm>

#include "common/errors/format.h"
#include "common/text/text.h"

namespace rix::common::registry {

using errors::fail;

namespace {

using errors::quote;
using platform::RegistryHive;
using text::trimSpace;

struct RootName {
  std::string_view name;
  RegistryHive hive;
};

// Names are compared after upper-casing, so each hive is reachable by its full name or by its
// abbreviation in any letter case.
constexpr RootName kRoots[] = {
    {"HKEY_CLASSES_ROOT", RegistryHive::ClassesRoot},   {"HKCR", RegistryHive::ClassesRoot},
    {"HKEY_CURRENT_USER", RegistryHive::CurrentUser},   {"HKCU", RegistryHive::CurrentUser},
    {"HKEY_LOCAL_MACHINE", RegistryHive::LocalMachine}, {"HKLM", RegistryHive::LocalMachine},
    {"HKEY_USERS", RegistryHive::Users},                {"HKU", RegistryHive::Users},
    {"HKEY_CURRENT_CONFIG", RegistryHive::CurrentConfig}, {"HKCC", RegistryHive::CurrentConfig},
};

}  // namespace

Result<KeyPath> parseKeyPath(std::string_view path) {
  std::string normalized(trimSpace(path));
  if (normalized.empty()) return fail("registry: key path is required");
  // Forward slashes become backslashes, so HKLM/Software and HKLM\Software parse alike.
  std::replace(normalized.begin(), normalized.end(), '/', '\\');

  size_t sep = normalized.find('\\');
  // When there is no separator, sep is npos and the whole string is taken as the root.
  std::string root = text::toUpper(trimSpace(std::string_view(normalized).substr(0, sep)));
  // A trailing colon is dropped, so HKLM:\Software is read as HKLM.
  if (root.ends_with(':')) root.pop_back();
  const RootName* found = nullptr;
  for (const auto& r : kRoots) {
    if (r.name == root) found = &r;
  }
  if (found == nullptr) return fail(fmt::format("registry: unsupported registry root {}", quote(root)));

  std::string_view rest;
  if (sep != std::string::npos) rest = trimSpace(std::string_view(normalized).substr(sep + 1));
  while (rest.starts_with('\\')) rest.remove_prefix(1);
  // A bare root gives an empty subpath, which parseKeyPath accepts and parseValuePath refuses.
  return KeyPath{found->hive, std::string(rest)};
}

Result<ValuePath> parseValuePath(std::string_view path) {
  ASSIGN_OR_RETURN(KeyPath key, parseKeyPath(path));
  if (key.subPath.empty()) {
    return fail(fmt::format("registry: path {} must include key path and value name", quote(path)));
  }
  size_t last = key.subPath.rfind('\\');
  std::string_view keyPart;
  std::string_view name = key.subPath;
  if (last != std::string::npos) {
    // Example: HKCU\Software\App\Name splits into the key Software\App and the value Name.
    keyPart = trimSpace(std::string_view(key.subPath).substr(0, last));
    name = trimSpace(std::string_view(key.subPath).substr(last + 1));
  }
  if (name.empty()) return fail(fmt::format("registry: path {} must end with a value name", quote(path)));
  // With no backslash in the subpath, as in HKCU\Name, the key part is empty and the value lies
  // directly under the hive.
  return ValuePath{KeyPath{key.hive, std::string(keyPart)}, std::string(name)};
}

}  // namespace rix::common::registry
