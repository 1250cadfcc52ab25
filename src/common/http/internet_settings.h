// The user's Windows proxy values, read afresh for every request from the
// key "Software\Microsoft\Windows\CurrentVersion\Internet Settings" of
// HKEY_CURRENT_USER.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rix::common::http {

// The values as stored; absent when missing or of another type.
struct InternetSettings {
  std::optional<std::uint64_t> proxyEnable;  // REG_DWORD or REG_QWORD
  std::optional<std::string> proxyServer;    // REG_SZ or REG_EXPAND_SZ, not expanded
};

// A key that cannot be read counts as holding nothing.
InternetSettings readInternetSettings();

}  // namespace rix::common::http
