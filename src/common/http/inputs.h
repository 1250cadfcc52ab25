// What the package reads from outside the process: the settings it obeys
// and the user's Windows proxy values (from the registry). Each comes from
// one function here; tests replace them through the setters.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace rix::common::http {

// The settings of the loaded settings record that this package obeys.
struct HttpSettings {
  std::string root;           // `root`: the install root
  std::string proxy;          // `proxy`: proxy URL, or empty
  std::string proxyAuth;      // `proxy_auth`: secret, "user:password" or "<scheme> <credentials>"
  std::string proxyAuthType;  // `proxy_auth_type`: "basic", "digest", "ntlm", "negotiate" or empty
};

// The values under HKCU\Software\Microsoft\Windows\CurrentVersion\Internet
// Settings that decide the user's proxy, as stored (absent when missing or
// of another type).
struct InternetSettings {
  std::optional<std::uint64_t> proxyEnable;  // REG_DWORD or REG_QWORD
  std::optional<std::string> proxyServer;    // REG_SZ or REG_EXPAND_SZ, not expanded
};

HttpSettings readHttpSettings();
InternetSettings readInternetSettings();

// Replace the readers (tests); an empty function restores the default.
void setHttpSettingsReader(std::function<HttpSettings()> reader);
void setInternetSettingsReader(std::function<InternetSettings()> reader);

}  // namespace rix::common::http
