// The version of the operating system, as the kernel reports it to a
// program that asks with the extended version record.
#pragma once

#include <cstdint>

namespace rix::platform {

struct OsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
};

// On this host the Windows version being stood in for is read from the
// registry, where Windows keeps the same numbers (HKEY_LOCAL_MACHINE
// "SOFTWARE\Microsoft\Windows NT\CurrentVersion": CurrentMajorVersionNumber,
// CurrentMinorVersionNumber, CurrentBuildNumber); numbers that are missing
// or unreadable are those of a current Windows 11 (10.0.26100). Never fails,
// like the kernel call.
OsVersion osVersion();

}  // namespace rix::platform
