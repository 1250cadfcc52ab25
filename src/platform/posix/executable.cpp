/*
 * Finds the running executable by reading the /proc/self/exe link; when the link cannot be read,
 * the failure carries the system's message.
 */
#include "platform/executable.h"

#include <system_error>

namespace rix::platform {

using common::errors::fail;

Result<std::filesystem::path> executablePath() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(fmt::format("cannot find the running executable: {}", ec.message()));
  return path;
}

}  // namespace rix::platform
