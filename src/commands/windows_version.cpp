/*
 * Maps the running system's kernel version to the Windows release number that users know.
 */
#include "commands/windows_version.h"

#include "platform/os_info.h"

namespace rix::sync::commands {

int windowsMajorFromVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t build) {
  // 10.0.22621 gives 11, and 10.0.19045 gives 10.
  if (major == 10) return build > 21999 ? 11 : 10;
  if (major == 6 && minor > 1) return 8;
  return 7;
}

int winMajorVersion() {
  const platform::OsVersion v = platform::osVersion();
  return windowsMajorFromVersion(v.major, v.minor, v.build);
}

}  // namespace rix::sync::commands
