/*
 * Reads the user's registry proxy flag and proxy server string into optional fields. A field stays
 * absent when the key cannot be read, or when its value is missing or of another type.
 */
#include "common/http/internet_settings.h"

#include <string_view>
#include <variant>

#include "common/registry/registry.h"

namespace rix::common::http {

namespace {
constexpr std::string_view kInternetSettingsKey = "HKCU/Software/Microsoft/Windows/CurrentVersion/Internet Settings";
}  // namespace

InternetSettings readInternetSettings() {
  InternetSettings out;
  auto values = registry::GetAll(kInternetSettingsKey);
  if (!values) return out;
  if (auto it = values->find("ProxyEnable"); it != values->end()) {
    if (const auto* n = std::get_if<std::uint64_t>(&it->second)) out.proxyEnable = *n;
  }
  if (auto it = values->find("ProxyServer"); it != values->end()) {
    if (const auto* text = std::get_if<std::string>(&it->second)) out.proxyServer = *text;
  }
  return out;
}

}  // namespace rix::common::http
