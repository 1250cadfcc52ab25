// The running program's own file.
#pragma once

#include <filesystem>

#include "common/errors/errors.h"

namespace rix::platform {

// The absolute path of the running executable.
[[nodiscard]] Result<std::filesystem::path> executablePath();

}  // namespace rix::platform
