// International host names in the ASCII form the HTTP client's resolver
// looks them up under. Each system converts as its own client does: the
// Linux client through libidn2, the Windows one through the system's IDN
// conversion.
#pragma once

#include <string>

#include "common/errors/errors.h"

namespace rix::platform {

// The ASCII form of `host` (UTF-8 without NUL characters): InvalidArgument
// with the converter's reason when the name has none, another error when
// the converter itself is not available.
Result<std::string> HostNameToAscii(const std::string& host);

}  // namespace rix::platform
