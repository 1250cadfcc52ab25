#include "platform/process_info.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace rix::platform {

ProcessId parentProcessId() {
  pid_t parent = getppid();
  return parent > 0 ? static_cast<ProcessId>(parent) : 0;
}

Result<std::string> processImageName(ProcessId pid) {
  std::error_code ec;
  std::filesystem::path image = std::filesystem::read_symlink(fmt::format("/proc/{}/exe", pid), ec);
  if (ec) {
    using common::errors::Kind;
    Kind kind = ec == std::errc::no_such_file_or_directory ? Kind::NotFound
                : ec == std::errc::permission_denied       ? Kind::AccessDenied
                                                           : Kind::Other;
    return common::errors::fail(fmt::format("process {}: {}", pid, ec.message()), kind);
  }
  return image.filename().string();
}

}  // namespace rix::platform
