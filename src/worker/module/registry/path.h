// Registry paths as worker scripts write them: a root prefix ("HKCU\",
// "HKEY_LOCAL_MACHINE\", ...) and the key path below it, with "/" and "\"
// alike. Only the current user, the machine and the classes root are
// reachable, and root names are matched case-sensitively.
#pragma once

#include <string>
#include <string_view>

#include "common/errors/errors.h"
#include "platform/registry_store.h"

namespace rix::sync::worker::module {

struct RegistryKeyPath {
  platform::RegistryHive hive;
  std::string keyPath;  // backslash-separated; empty for the root itself
};

// The path trimmed, every "/" made "\", then one of HKCU, HKEY_CURRENT_USER,
// HKLM, HKEY_LOCAL_MACHINE, HKCR, HKEY_CLASSES_ROOT followed by a backslash;
// the rest, as it stands, is the key path. Anything else fails with
// "unsupported registry root". A key path the registry cannot hold (a NUL,
// a key name longer than the registry allows) fails as well, so that such a
// name never reaches the store, which would cut or keep it where Windows
// refuses it.
[[nodiscard]] Result<RegistryKeyPath> parseRegistryPath(std::string_view path);

// A value name the registry can hold: no NUL, at most 16383 UTF-16 units.
[[nodiscard]] Status checkValueName(std::string_view name);

}  // namespace rix::sync::worker::module
