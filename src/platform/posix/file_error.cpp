#include "platform/posix/file_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace rix::platform::posix {

Error fileError(std::string_view op, const std::filesystem::path& path, int err) {
  using common::errors::Kind;
  Kind kind = Kind::Other;
  int code = 0;
  if (err == ENOENT || err == ENOTDIR) {
    kind = Kind::NotFound;
    code = 2;
  } else if (err == EACCES || err == EPERM) {
    kind = Kind::AccessDenied;
    code = 5;
  }
  return Error(fmt::format("{} {}: {}", op, path.string(), std::strerror(err)), kind, code);
}

}  // namespace rix::platform::posix
