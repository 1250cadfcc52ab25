/*
 * Answers two questions about processes: the parent's ID, from getppid, and a process's executable
 * file name, from the /proc/<pid>/exe link. A failed read becomes a system error that names the
 * process.
 */
#include "platform/process_info.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "platform/os_error.h"

namespace rix::platform {

ProcessId parentProcessId() {
  pid_t parent = getppid();
  // Any non-positive value is reported as 0.
  return parent > 0 ? static_cast<ProcessId>(parent) : 0;
}

Result<std::string> processImageName(ProcessId pid) {
  std::error_code ec;
  std::filesystem::path image = std::filesystem::read_symlink(fmt::format("/proc/{}/exe", pid), ec);
  if (ec) return std::unexpected(systemError(fmt::format("process {}: {}", pid, ec.message()), ec));
  // Only the last path element is kept: "/usr/bin/bash" gives "bash".
  return image.filename().string();
}

}  // namespace rix::platform
