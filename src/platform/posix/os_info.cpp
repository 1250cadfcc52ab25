/*
 * Reports the Windows version the tool presents, read from the CurrentVersion key in the local
 * machine hive of the registry store. Major, minor and build each fall back on their own to a
 * fixed default when the key cannot be opened or a value is missing or unreadable. number accepts
 * DWORD and QWORD values, and decimal text for the build number.
 */
#include "platform/os_info.h"

#include <charconv>
#include <optional>
#include <string>

#include "platform/registry_store.h"
#include "platform/registry_value.h"

namespace rix::platform {
namespace {

// The version returned whole when the key cannot be opened, and per field when a value is absent.
constexpr OsVersion kDefaultVersion{10, 0, 26100};
constexpr std::string_view kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::optional<std::uint32_t> number(const RegistryKey& key, std::string_view name) {
  auto value = key.value(name);
  if (!value) return std::nullopt;
  if (value->type == regtype::kDword || value->type == regtype::kQword) {
    auto n = decodeInteger(*value);
    // A 64-bit value above UINT32_MAX is refused, so that field keeps its default.
    if (n && *n <= UINT32_MAX) return static_cast<std::uint32_t>(*n);
    return std::nullopt;
  }
  if (value->type == regtype::kSz) {
    // The build number is kept as text.
    const std::string text = decodeString(value->data);
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // All of the text must be digits: "26100x" and "" are both refused.
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return n;
  }
  return std::nullopt;
}

}  // namespace

OsVersion osVersion() {
  OsVersion v = kDefaultVersion;
  auto key = RegistryStore::current().openKey(RegistryHive::LocalMachine, kCurrentVersionKey, regaccess::kRead);
  if (!key) return v;
  if (auto n = number(*key, "CurrentMajorVersionNumber")) v.major = *n;
  if (auto n = number(*key, "CurrentMinorVersionNumber")) v.minor = *n;
  if (auto n = number(*key, "CurrentBuildNumber")) v.build = *n;
  return v;
}

}  // namespace rix::platform
