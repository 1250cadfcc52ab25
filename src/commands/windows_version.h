// The Windows release the tool runs on, as the major number users know.
#pragma once

#include <cstdint>

namespace rix::sync::commands {

// 11, 10, 8 or 7 from a kernel version: 10.x from build 22000 on is
// Windows 11; 6.2 and 6.3 are Windows 8 and 8.1; everything older or
// unknown counts as 7.
int windowsMajorFromVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t build);

// windowsMajorFromVersion of the running system.
int winMajorVersion();

}  // namespace rix::sync::commands
