/*
 * Turns registry paths written by scripts into a hive and a key path, and checks key and value
 * names against the registry's own length limits before any name reaches the store.
 * parseRegistryPath normalizes the text, picks the one matching root prefix and passes the
 * remainder to checkKeyPath. checkValueName is separate and runs on value names only.
 */
#include "worker/module/registry/path.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/text/text.h"
#include "common/text/utf16.h"

namespace rix::sync::worker::module {
namespace {

using common::errors::fail;
using common::errors::Kind;
using platform::RegistryHive;

// The registry's own limits, in UTF-16 units.
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;

struct Root {
  std::string_view prefix;
  RegistryHive hive;
};

// No prefix here is a prefix of another, so at most one entry matches and the order of the table
// does not matter.
constexpr Root kRoots[] = {
    {"HKCU\\", RegistryHive::CurrentUser},  {"HKEY_CURRENT_USER\\", RegistryHive::CurrentUser},
    {"HKLM\\", RegistryHive::LocalMachine}, {"HKEY_LOCAL_MACHINE\\", RegistryHive::LocalMachine},
    {"HKCR\\", RegistryHive::ClassesRoot},  {"HKEY_CLASSES_ROOT\\", RegistryHive::ClassesRoot},
};

// Length in UTF-16 units, so a character outside the Basic Multilingual Plane counts as two toward
// the limits.
size_t utf16Length(std::string_view text) { return common::text::toUtf16(text).size(); }

Status checkKeyPath(std::string_view keyPath) {
  if (keyPath.find('\0') != std::string_view::npos) {
    return fail("registry key path contains a NUL character", Kind::InvalidArgument);
  }
  // Each backslash-separated segment is one key name and is limited on its own; the 255-unit limit
  // applies per name, not to the whole path.
  for (const std::string& name : common::text::split(keyPath, "\\")) {
    if (utf16Length(name) > kMaxKeyName) {
      return fail(fmt::format("registry key name is longer than {} characters", kMaxKeyName),
                  Kind::InvalidArgument);
    }
  }
  return {};
}

}  // namespace

Result<RegistryKeyPath> parseRegistryPath(std::string_view path) {
  std::string text(common::text::trimSpace(path));
  std::replace(text.begin(), text.end(), '/', '\\');
  for (const Root& root : kRoots) {
    if (!text.starts_with(root.prefix)) continue;
    // For example, " HKLM/Software/Foo " gives hive LocalMachine and key path "Software\Foo"; a
    // bare "HKLM" matches nothing, because every prefix includes the backslash.
    std::string keyPath = text.substr(root.prefix.size());
    TRY(checkKeyPath(keyPath));
    return RegistryKeyPath{root.hive, std::move(keyPath)};
  }
  return fail("unsupported registry root", Kind::InvalidArgument);
}

Status checkValueName(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) {
    return fail("registry value name contains a NUL character", Kind::InvalidArgument);
  }
  if (utf16Length(name) > kMaxValueName) {
    return fail(fmt::format("registry value name is longer than {} characters", kMaxValueName),
                Kind::InvalidArgument);
  }
  return {};
}

}  // namespace rix::sync::worker::module
