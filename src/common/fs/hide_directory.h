// Hiding the manager's internal directories from casual browsing.
#pragma once

#include <filesystem>

#include "common/errors/errors.h"

namespace rix::common::fs {

// Marks a directory hidden. An empty path, "." and a path that does not
// exist are left alone; another failure to look the path up is returned. A
// directory whose attributes the user may not change is no error.
[[nodiscard]] Status HideDirectory(const std::filesystem::path& path);

}  // namespace rix::common::fs
