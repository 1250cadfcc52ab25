#include "platform/os_error.h"

#include <cerrno>

namespace rix::platform {

common::errors::Kind errorKind(std::error_code ec) {
  using common::errors::Kind;
  if (ec.category() != std::generic_category() && ec.category() != std::system_category()) return Kind::Other;
  switch (ec.value()) {
    case ENOENT:
    case ENOTDIR:
      return Kind::NotFound;
    case EACCES:
    case EPERM:
      return Kind::AccessDenied;
    default:
      return Kind::Other;
  }
}

std::error_code lastError() { return std::error_code(errno, std::system_category()); }

}  // namespace rix::platform
