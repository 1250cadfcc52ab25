// The one place the verify directory's access rules are applied.
#pragma once

#include <filesystem>

#include "common/errors/errors.h"

namespace rix::common::verifycache::internal {

// Restricts the verify directory to the user and the system before key
// material is written into it.
[[nodiscard]] Status hardenVerifyDirectory(const std::filesystem::path& dir);

}  // namespace rix::common::verifycache::internal
