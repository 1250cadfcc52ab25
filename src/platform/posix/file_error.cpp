#include "platform/posix/file_error.h"

#include <system_error>

#include "platform/os_error.h"

namespace rix::platform::posix {

Error fileError(std::string_view op, const std::filesystem::path& path, int err) {
  return pathError(op, path, std::error_code(err, std::system_category()));
}

}  // namespace rix::platform::posix
