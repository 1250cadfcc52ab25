// The registry of this system, through the registry functions of advapi32.
//
// Every key is opened in the native 64-bit view, so a build for a 32-bit
// target would read and write the same keys as the 64-bit tool and the
// manager rather than their WOW6432Node copies.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/registry_store.h"
#include "platform/win32/wide.h"

namespace rix::platform {

struct RegistryStore::Location {
  REGSAM view;  // added to every access mask
};

namespace {

struct CloseKey {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using OwnedKey = std::unique_ptr<std::remove_pointer_t<HKEY>, CloseKey>;

}  // namespace

struct RegistryKey::State {
  RegistryHive hive;
  std::string path;
  OwnedKey handle;
  REGSAM view;
};

namespace {

using common::errors::Kind;

// The longest names the registry holds, in UTF-16 units.
constexpr DWORD kMaxKeyName = 255;
constexpr DWORD kMaxValueName = 16383;
constexpr std::size_t kFirstDataSize = 256;

// The one place registry status codes become errors: not found and access
// denied read as every implementation of the registry words them; anything
// else keeps the system's text and number.
Error registryError(LSTATUS status) {
  switch (status) {
    case ERROR_FILE_NOT_FOUND:
      return registryNotFoundError();
    case ERROR_ACCESS_DENIED:
      return registryAccessDeniedError();
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
      return Error(win32::error(status).message() + ".", Kind::InvalidArgument, static_cast<int>(status));
    default:
      return Error(win32::error(status).message() + ".", Kind::Other, static_cast<int>(status));
  }
}

HKEY rootHandle(RegistryHive hive) {
  switch (hive) {
    case RegistryHive::ClassesRoot: return HKEY_CLASSES_ROOT;
    case RegistryHive::CurrentUser: return HKEY_CURRENT_USER;
    case RegistryHive::LocalMachine: return HKEY_LOCAL_MACHINE;
    case RegistryHive::Users: return HKEY_USERS;
    case RegistryHive::CurrentConfig: return HKEY_CURRENT_CONFIG;
  }
  return nullptr;
}

struct KeyPath {
  std::string text;  // as the key's path() reports it
  std::wstring wide;
};

// A sub-path as the registry functions take it. One trailing backslash is
// dropped; an empty name anywhere else, or a NUL that would cut the path
// short, is refused up front because the functions would either refuse it
// or quietly open another key.
Result<KeyPath> keyPath(std::string_view path) {
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return KeyPath{};
  if (path.front() == '\\' || path.back() == '\\' || path.find("\\\\") != std::string_view::npos ||
      path.find('\0') != std::string_view::npos) {
    return fail(registryError(ERROR_BAD_PATHNAME));
  }
  return KeyPath{std::string(path), win32::widen(path)};
}

Result<std::wstring> valueName(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return fail(registryError(ERROR_INVALID_PARAMETER));
  return win32::widen(name);
}

RegistryKey makeKey(RegistryHive hive, std::string path, OwnedKey handle, REGSAM view) {
  return RegistryKey(std::make_shared<const RegistryKey::State>(
      RegistryKey::State{hive, std::move(path), std::move(handle), view}));
}

bool isStringType(std::uint32_t type) {
  return type == regtype::kSz || type == regtype::kExpandSz || type == regtype::kMultiSz;
}

// The values of a key in the registry's order, with their data or without.
Result<std::vector<NamedRegistryValue>> enumerateValues(HKEY key, bool withData) {
  std::vector<NamedRegistryValue> out;
  std::wstring name(kMaxValueName + 1, L'\0');
  std::vector<std::uint8_t> data(withData ? kFirstDataSize : 0);
  DWORD index = 0;
  while (true) {
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD type = 0;
    DWORD dataSize = static_cast<DWORD>(data.size());
    const LSTATUS status = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                                         withData ? data.data() : nullptr, withData ? &dataSize : nullptr);
    if (status == ERROR_NO_MORE_ITEMS) return out;
    if (status == ERROR_MORE_DATA) {
      // The value grew since it was sized, or its name is longer than any
      // name should be; try the same index again with room for either.
      if (withData && dataSize > data.size()) {
        data.resize(dataSize);
        continue;
      }
      if (name.size() < 8 * (kMaxValueName + 1)) {
        name.resize(name.size() * 2);
        continue;
      }
    }
    if (status != ERROR_SUCCESS) return fail(registryError(status));
    NamedRegistryValue v;
    v.name = win32::narrow(std::wstring_view(name.data(), nameLength));
    v.value.type = type;
    if (withData) v.value.data.assign(data.begin(), data.begin() + dataSize);
    out.push_back(std::move(v));
    ++index;
  }
}

}  // namespace

RegistryHive RegistryKey::hive() const { return state_->hive; }
const std::string& RegistryKey::path() const { return state_->path; }

Result<std::vector<std::string>> RegistryKey::subKeyNames() const {
  std::vector<std::string> names;
  std::wstring name(kMaxKeyName + 1, L'\0');
  DWORD index = 0;
  while (true) {
    DWORD length = static_cast<DWORD>(name.size());
    const LSTATUS status =
        RegEnumKeyExW(state_->handle.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) return names;
    if (status == ERROR_MORE_DATA && name.size() < 8 * (kMaxKeyName + 1)) {
      name.resize(name.size() * 2);
      continue;
    }
    if (status != ERROR_SUCCESS) return fail(registryError(status));
    names.push_back(win32::narrow(std::wstring_view(name.data(), length)));
    ++index;
  }
}

Result<std::vector<std::string>> RegistryKey::valueNames() const {
  ASSIGN_OR_RETURN(std::vector<NamedRegistryValue> all, enumerateValues(state_->handle.get(), false));
  std::vector<std::string> names;
  names.reserve(all.size());
  for (auto& v : all) names.push_back(std::move(v.name));
  return names;
}

Result<std::vector<NamedRegistryValue>> RegistryKey::values() const {
  return enumerateValues(state_->handle.get(), true);
}

Result<RegistryValue> RegistryKey::value(std::string_view name) const {
  ASSIGN_OR_RETURN(const std::wstring wide, valueName(name));
  std::vector<std::uint8_t> data(kFirstDataSize);
  while (true) {
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(data.size());
    const LSTATUS status = RegQueryValueExW(state_->handle.get(), wide.c_str(), nullptr, &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) {
      data.resize(std::max<std::size_t>(size, data.size() * 2));
      continue;
    }
    if (status != ERROR_SUCCESS) return fail(registryError(status));
    data.resize(size);
    return RegistryValue{type, std::move(data)};
  }
}

Status RegistryKey::setValue(std::string_view name, const RegistryValue& value) const {
  ASSIGN_OR_RETURN(const std::wstring wide, valueName(name));
  if (value.data.size() > MAXDWORD) return fail(registryError(ERROR_INVALID_PARAMETER));
  const DWORD size = static_cast<DWORD>(value.data.size());
  // The registry stores a string's terminating NUL with it when the count
  // stops just short of one, reading past the data to look. The bytes go
  // from a copy followed by a non-NUL unit, so exactly `size` are stored.
  std::vector<std::uint8_t> bytes(value.data);
  if (isStringType(value.type)) bytes.insert(bytes.end(), {0xFF, 0xFF});
  if (bytes.empty()) bytes.push_back(0);
  const LSTATUS status = RegSetValueExW(state_->handle.get(), wide.c_str(), 0, value.type, bytes.data(), size);
  if (status != ERROR_SUCCESS) return fail(registryError(status));
  return {};
}

Status RegistryKey::deleteValue(std::string_view name) const {
  ASSIGN_OR_RETURN(const std::wstring wide, valueName(name));
  const LSTATUS status = RegDeleteValueW(state_->handle.get(), wide.c_str());
  if (status != ERROR_SUCCESS) return fail(registryError(status));
  return {};
}

Status RegistryKey::deleteSubKey(std::string_view subPath) const {
  ASSIGN_OR_RETURN(const KeyPath sub, keyPath(subPath));
  if (sub.wide.empty()) return fail(registryError(ERROR_BAD_PATHNAME));
  const LSTATUS status = RegDeleteKeyExW(state_->handle.get(), sub.wide.c_str(), state_->view, 0);
  if (status != ERROR_SUCCESS) return fail(registryError(status));
  return {};
}

RegistryStore RegistryStore::current() {
  static const auto native = std::make_shared<const Location>(Location{KEY_WOW64_64KEY});
  return RegistryStore(native);
}

Result<RegistryKey> RegistryStore::openKey(RegistryHive hive, std::string_view path, std::uint32_t access) const {
  ASSIGN_OR_RETURN(KeyPath key, keyPath(path));
  // An empty sub-path opens a handle of our own on the root, never the
  // predefined handle itself, so every handle can be closed alike.
  HKEY handle = nullptr;
  const LSTATUS status = RegOpenKeyExW(rootHandle(hive), key.wide.c_str(), 0, access | location_->view, &handle);
  if (status != ERROR_SUCCESS) return fail(registryError(status));
  return makeKey(hive, std::move(key.text), OwnedKey(handle), location_->view);
}

Result<RegistryKey> RegistryStore::createKey(RegistryHive hive, std::string_view path, std::uint32_t access) const {
  ASSIGN_OR_RETURN(KeyPath key, keyPath(path));
  if (key.wide.empty()) return openKey(hive, path, access);  // a hive's root always exists
  HKEY handle = nullptr;
  const LSTATUS status = RegCreateKeyExW(rootHandle(hive), key.wide.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         access | location_->view, nullptr, &handle, nullptr);
  if (status != ERROR_SUCCESS) return fail(registryError(status));
  return makeKey(hive, std::move(key.text), OwnedKey(handle), location_->view);
}

Status RegistryStore::deleteKey(RegistryHive hive, std::string_view path) const {
  ASSIGN_OR_RETURN(const KeyPath key, keyPath(path));
  if (key.wide.empty()) return fail(registryError(ERROR_ACCESS_DENIED));  // a hive's root stays
  const LSTATUS status = RegDeleteKeyExW(rootHandle(hive), key.wide.c_str(), location_->view, 0);
  if (status != ERROR_SUCCESS) return fail(registryError(status));
  return {};
}

}  // namespace rix::platform
