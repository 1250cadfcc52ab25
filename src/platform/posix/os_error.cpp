/*
 * Maps an errno value to the error kind callers test and the matching Windows code, giving Other
 * and 0 for anything unlisted.
 */
#include "platform/posix/os_error.h"

#include <cerrno>

namespace rix::platform::posix {

using common::errors::Kind;

ErrorKind errorKindOf(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return {Kind::NotFound, 2};
    case EACCES:
    case EPERM: return {Kind::AccessDenied, 5};
    default: return {};
  }
}

}  // namespace rix::platform::posix
