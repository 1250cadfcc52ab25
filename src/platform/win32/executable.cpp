#include "platform/executable.h"

#include <windows.h>

#include <string>

#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace rix::platform {

using common::errors::fail;

Result<std::filesystem::path> executablePath() {
  // The longest path the system hands out is 32767 units.
  constexpr std::size_t kLongestPath = 32768;
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return fail(fmt::format("cannot find the running executable: {}", lastError().message()));
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    // Cut short: the buffer was filled to its last unit.
    if (path.size() >= kLongestPath) {
      return fail(fmt::format("cannot find the running executable: {}",
                              win32::error(ERROR_INSUFFICIENT_BUFFER).message()));
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace rix::platform
