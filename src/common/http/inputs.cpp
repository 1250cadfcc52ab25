/*
 * Provides the HTTP settings and the Windows proxy values through replaceable readers. A reader
 * installed with a set function is called instead of the default, which reads the global settings
 * snapshot or the registry. Installing an empty function restores the default.
 */
#include "common/http/inputs.h"

#include <mutex>
#include <utility>

#include "common/registry/registry.h"
#include "common/settings/settings.h"

namespace rix::common::http {

namespace {

HttpSettings defaultHttpSettings() {
  // All four values come from one snapshot, so they belong to the same state of the settings.
  const settings::Snapshot s = settings::Global();
  return {s->Root, s->Proxy, s->ProxyAuth, s->ProxyAuthType};
}

constexpr std::string_view kInternetSettingsKey = "HKCU/Software/Microsoft/Windows/CurrentVersion/Internet Settings";

// A key that cannot be read, and values of other types, count as absent.
InternetSettings defaultInternetSettings() {
  InternetSettings out;
  auto values = registry::GetAll(kInternetSettingsKey);
  if (!values) return out;
  // A missing value, or a value of another type, leaves the field absent rather than failing.
  if (auto it = values->find("ProxyEnable"); it != values->end()) {
    if (const auto* n = std::get_if<std::uint64_t>(&it->second)) out.proxyEnable = *n;
  }
  if (auto it = values->find("ProxyServer"); it != values->end()) {
    if (const auto* text = std::get_if<std::string>(&it->second)) out.proxyServer = *text;
  }
  return out;
}

std::mutex readersMu;
std::function<HttpSettings()> settingsReader;
std::function<InternetSettings()> internetReader;

}  // namespace

HttpSettings readHttpSettings() {
  std::function<HttpSettings()> reader;
  {
    // The reader is copied under the lock and called after the lock is released, so a slow reader
    // never blocks the set functions.
    std::lock_guard lock(readersMu);
    reader = settingsReader;
  }
  return reader ? reader() : defaultHttpSettings();
}

InternetSettings readInternetSettings() {
  std::function<InternetSettings()> reader;
  {
    std::lock_guard lock(readersMu);
    reader = internetReader;
  }
  return reader ? reader() : defaultInternetSettings();
}

void setHttpSettingsReader(std::function<HttpSettings()> reader) {
  std::lock_guard lock(readersMu);
  settingsReader = std::move(reader);
}

void setInternetSettingsReader(std::function<InternetSettings()> reader) {
  std::lock_guard lock(readersMu);
  internetReader = std::move(reader);
}

}  // namespace rix::common::http
