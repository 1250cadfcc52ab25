// Facts about running processes.
#pragma once

#include <cstdint>
#include <string>

#include "common/errors/errors.h"

namespace rix::platform {

using ProcessId = std::uint32_t;

// The ID of the process that started this one; 0 when there is none.
ProcessId parentProcessId();

// The file name of the executable image of process `pid` ("explorer.exe"),
// without its directory. NotFound when there is no such process.
[[nodiscard]] Result<std::string> processImageName(ProcessId pid);

}  // namespace rix::platform
