// The registry: five hives of keys holding typed values, as Windows has them.
//
// Where it lives is the implementation's business: the system registry on
// Windows; on this system a stand-in whose hives are SQLite databases
// (posix/registry_directory.h says where, and holds the stand-in's own
// controls). Several processes may share a hive.
//
// Keys and values. Names are case-insensitive and case-preserving; sub-keys
// enumerate in case-insensitive name order, values in creation order; the
// default value has the empty name. Values keep their type number and raw
// bytes (registry_value.h).
//
// Errors. Not found is Kind::NotFound with code 2, access denied
// Kind::AccessDenied with code 5 (texts as Windows words them); a key deleted
// behind an open handle gives code 1018, an empty segment inside a key path
// code 161; other failures keep SQLite's text after the hive's file name.
//
// Rights are checked when a key is opened, as Windows checks them against
// the key's ACL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors/errors.h"
#include "platform/registry_value.h"

namespace rix::platform {

enum class RegistryHive : std::uint32_t {
  ClassesRoot = 0x80000000,
  CurrentUser = 0x80000001,
  LocalMachine = 0x80000002,
  Users = 0x80000003,
  CurrentConfig = 0x80000005,
};

// "HKEY_CURRENT_USER", ...
std::string_view hiveName(RegistryHive hive);

// Access rights, with their Windows numbers.
namespace regaccess {
inline constexpr std::uint32_t kQueryValue = 0x0001;
inline constexpr std::uint32_t kSetValue = 0x0002;
inline constexpr std::uint32_t kCreateSubKey = 0x0004;
inline constexpr std::uint32_t kEnumerateSubKeys = 0x0008;
inline constexpr std::uint32_t kNotify = 0x0010;
inline constexpr std::uint32_t kCreateLink = 0x0020;
inline constexpr std::uint32_t kDelete = 0x00010000;
inline constexpr std::uint32_t kRead = 0x00020019;
inline constexpr std::uint32_t kWrite = 0x00020006;
inline constexpr std::uint32_t kAllAccess = 0x000F003F;
}  // namespace regaccess

// The errors the registry gives for a missing key or value and for a refusal.
Error registryNotFoundError();
Error registryAccessDeniedError();

// An open key. Operations need the rights it was opened with; the handle
// stays valid until it goes, like a Windows key handle.
class RegistryKey {
 public:
  RegistryHive hive() const;
  // The sub-path as it was opened ("" for the hive's root).
  const std::string& path() const;

  // Direct sub-key names (enumerate right).
  [[nodiscard]] Result<std::vector<std::string>> subKeyNames() const;
  // Value names in creation order (query right).
  [[nodiscard]] Result<std::vector<std::string>> valueNames() const;
  // Every value with its type and bytes, in creation order (query right).
  [[nodiscard]] Result<std::vector<NamedRegistryValue>> values() const;
  // One value (query right); not found when it does not exist.
  [[nodiscard]] Result<RegistryValue> value(std::string_view name) const;
  // Creates or replaces a value (set-value right).
  [[nodiscard]] Status setValue(std::string_view name, const RegistryValue& value) const;
  // Not found when the value does not exist (set-value right).
  [[nodiscard]] Status deleteValue(std::string_view name) const;
  // Deletes the key at `subPath` below this one; a key that still has
  // sub-keys is refused with access denied, as Windows refuses it.
  [[nodiscard]] Status deleteSubKey(std::string_view subPath) const;

  struct State;
  explicit RegistryKey(std::shared_ptr<const State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<const State> state_;
};

class RegistryStore {
 public:
  // The registry of this process.
  static RegistryStore current();

  // Opens an existing key; `path` is a backslash-separated sub-path, empty
  // for the hive's root, and one trailing backslash is ignored.
  [[nodiscard]] Result<RegistryKey> openKey(RegistryHive hive, std::string_view path, std::uint32_t access) const;
  // Opens a key, creating it and any missing keys above it.
  [[nodiscard]] Result<RegistryKey> createKey(RegistryHive hive, std::string_view path, std::uint32_t access) const;
  // Deletes a key without sub-keys, with its values.
  [[nodiscard]] Status deleteKey(RegistryHive hive, std::string_view path) const;

  // Where the implementation keeps this registry (opaque here).
  struct Location;
  explicit RegistryStore(std::shared_ptr<const Location> location) : location_(std::move(location)) {}
  const Location& location() const { return *location_; }

 private:
  std::shared_ptr<const Location> location_;
};

}  // namespace rix::platform
