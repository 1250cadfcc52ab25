// Which files a worker may start. A program in the System32 directory is
// trusted where it lies; a script only inside the manager's directories; an
// executable only with a valid Authenticode signature.
#pragma once

#include <string_view>

#include "common/errors/errors.h"

namespace rix::sync::worker::global {

// The cleaned path is the install root or its parent directory, or lies
// below either, ignoring case. False while the install root is unset.
bool isUnderRIXManagedRoots(std::string_view path);

// Passes when `path` may be started, by its place and extension:
//   below <SystemRoot>\System32   any file
//   .js .cmd .bat                 only in the managed roots
//   .exe                          only with a valid Authenticode signature
// Anything else is refused. A System32 directory that is not absolute names
// none: nothing is trusted for lying below the working directory.
[[nodiscard]] Status ensureWorkerExecutableTrust(std::string_view path);

}  // namespace rix::sync::worker::global
