// Registry paths: one text naming a key or a value, such as
// "HKCU/Software/Brindle Software/Preferences/rix/Proxy". Slashes and
// backslashes both separate; the root is named by its long or short name,
// in any case, with an optional trailing colon.
#pragma once

#include <string>
#include <string_view>

#include "common/errors/errors.h"
#include "platform/registry_store.h"

namespace rix::common::registry {

struct KeyPath {
  platform::RegistryHive hive;
  std::string subPath;  // backslash-separated, "" for the root itself
};

struct ValuePath {
  KeyPath key;
  std::string name;
};

// Root plus sub-path; the sub-path may be empty.
[[nodiscard]] Result<KeyPath> parseKeyPath(std::string_view path);
// Root plus sub-path whose last segment is the value name.
[[nodiscard]] Result<ValuePath> parseValuePath(std::string_view path);

}  // namespace rix::common::registry
