// Looking a managed path up before changing it.
#pragma once

#include <filesystem>

#include "common/errors/errors.h"

namespace rix::common::fs::internal {

// Whether the path exists (following links); an error when its status
// cannot be read for another reason.
[[nodiscard]] Result<bool> pathExists(const std::filesystem::path& path);

}  // namespace rix::common::fs::internal
