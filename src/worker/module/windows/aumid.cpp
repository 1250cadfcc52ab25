/*
 * Writes and removes the per-user registry entries of a program's AUMID. Both operations take one
 * stem from a path with executableStem and use it under both parent keys, so
 * registerAumid("C:\App\Foo.exe", id) and unregisterAumid("Foo") address the same two keys.
 */
#include "worker/module/windows/aumid.h"

#include <fmt/format.h>

#include "platform/registry_store.h"

namespace rix::sync::worker::module::windows {
namespace {

using common::errors::fail;
using common::errors::wrapAs;
using platform::RegistryHive;
using platform::RegistryKey;
using platform::RegistryStore;

constexpr std::string_view kComponentModel = "Software\\Classes\\AppUserModel\\ComponentModel";
constexpr std::string_view kAppPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths";

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string executableStem(std::string_view path) {
  while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
  const size_t slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  // Only the last dot is cut: "app.v2.exe" gives "app.v2", and ".exe" gives an empty stem.
  const size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) path = path.substr(0, dot);
  return std::string(path);
}

Status registerAumid(std::string_view executablePath, std::string_view aumid) {
  // An empty stem would name the parent keys themselves.
  const std::string stem = executableStem(executablePath);
  if (stem.empty()) {
    return fail(fmt::format("executable path {} has no file name to register", executablePath),
                common::errors::Kind::InvalidArgument);
  }
  const RegistryStore store = RegistryStore::current();
  Result<RegistryKey> key = store.createKey(RegistryHive::CurrentUser, fmt::format("{}\\{}", kComponentModel, stem),
                                            platform::regaccess::kSetValue);
  // A failure here returns before anything else is written, and wrapAs keeps the original error's
  // kind.
  if (!key) return fail(wrapAs("failed to create registry key: " + key.error().message(), key.error()));
  Status set = key->setValue("AppUserModel.ID", platform::stringValue(aumid));
  if (!set) return fail(wrapAs("failed to set AUMID registry value: " + set.error().message(), set.error()));

  Result<RegistryKey> appPath = store.createKey(RegistryHive::CurrentUser, fmt::format("{}\\{}.exe", kAppPaths, stem),
                                                platform::regaccess::kSetValue);
  // The App Paths key always gets a ".exe" suffix whatever extension the path had, and its default
  // value holds the full path as given; a failure to create or write it is dropped.
  if (appPath) (void)appPath->setValue("", platform::stringValue(executablePath));
  return {};
}

void unregisterAumid(std::string_view name) {
  const std::string stem = executableStem(name);
  // An empty stem deletes nothing.
  if (stem.empty()) return;
  const RegistryStore store = RegistryStore::current();
  (void)store.deleteKey(RegistryHive::CurrentUser, fmt::format("{}\\{}", kComponentModel, stem));
  (void)store.deleteKey(RegistryHive::CurrentUser, fmt::format("{}\\{}.exe", kAppPaths, stem));
}

}  // namespace rix::sync::worker::module::windows
