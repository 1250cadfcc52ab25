// How a failed system call reads to callers: the error kinds they test and
// the Windows codes of the same conditions.
#pragma once

#include "common/errors/errors.h"

namespace rix::platform::posix {

struct ErrorKind {
  common::errors::Kind kind = common::errors::Kind::Other;
  int code = 0;  // the Windows error code, 0 when there is none to give
};

// Missing files and directories are not found (2); refusals are access
// denied (5); anything else is other.
ErrorKind errorKindOf(int err);

}  // namespace rix::platform::posix
