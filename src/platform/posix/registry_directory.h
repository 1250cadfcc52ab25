// The registry stand-in of this system, and its controls that Windows has
// no counterpart for (used by tests and by rixreg).
//
// Each hive is one SQLite database named after it ("HKEY_CURRENT_USER.db",
// ...) in a registry directory:
//   - RIX_REGISTRY_DIR, when set and not empty, holds all five hives;
//   - otherwise HKEY_CURRENT_USER and HKEY_CLASSES_ROOT are the user's, in
//     $XDG_DATA_HOME/rix/registry (~/.local/share/rix/registry by default),
//     and HKEY_LOCAL_MACHINE, HKEY_USERS and HKEY_CURRENT_CONFIG belong to
//     the machine, in /var/lib/rix/registry.
// The directory is looked up again on every open, so a test can point a
// process at a registry of its own. A hive and its directory are created on
// the first write (user hives 0600 in a 0700 directory, machine hives 0644);
// a hive that does not exist reads as an empty root key. HKEY_CLASSES_ROOT
// is a hive of its own, not a view merged from the Classes keys of
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER. Every operation is one
// transaction (WAL, busy timeout).
//
// Access denied comes from file permissions (a hive the process may not
// write refuses write rights) and from the hive's deny list: an entry
// denies reading, writing or both on a key and on every key below it, to
// every user including root, so tests can produce denials. `rixreg deny`
// and `rixreg allow` edit the list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/errors/errors.h"
#include "platform/registry_store.h"

namespace rix::platform {

struct RegistryStore::Location {
  std::filesystem::path userDir;
  std::filesystem::path machineDir;
  bool shared = false;  // one directory for every hive
};

namespace posix {

// A registry whose hives all live in `directory`.
RegistryStore registryInDirectory(std::filesystem::path directory);

// The database file that holds `hive`.
std::filesystem::path hiveFile(const RegistryStore& store, RegistryHive hive);

enum class RegistryDenial : std::uint8_t { None = 0, Read = 1, Write = 2, Both = 3 };

// Sets the deny-list entry of a key (None removes it). The key need not
// exist. The list itself is not subject to the list.
[[nodiscard]] Status setDenial(const RegistryStore& store, RegistryHive hive, std::string_view path,
                               RegistryDenial denial);

}  // namespace posix
}  // namespace rix::platform
