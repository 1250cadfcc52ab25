#include "platform/os_info.h"

#include <windows.h>

// The kernel's own version query: unlike GetVersionEx it answers with the
// real version whatever the program's manifest declares.
extern "C" NTSYSAPI LONG NTAPI RtlGetVersion(OSVERSIONINFOW* info);

namespace rix::platform {

OsVersion osVersion() {
  OSVERSIONINFOEXW info{};
  static_assert(sizeof(info) == 284, "the extended version record");
  info.dwOSVersionInfoSize = sizeof(info);
  if (RtlGetVersion(reinterpret_cast<OSVERSIONINFOW*>(&info)) != 0) return {};
  return {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

}  // namespace rix::platform
