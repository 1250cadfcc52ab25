/*
 * Turns an errno value from a file operation into an Error whose text is "<op> <path>: <strerror
 * text>" and whose code is that errno in the system category.
 */
#include "platform/posix/file_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/os_error.h"

namespace rix::platform::posix {

Error fileError(std::string_view op, const std::filesystem::path& path, int err) {
  return systemError(fmt::format("{} {}: {}", op, path.string(), std::strerror(err)),
                     std::error_code(err, std::system_category()));
}

}  // namespace rix::platform::posix
