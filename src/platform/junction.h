// Directory junctions: a link that makes a directory appear at a second
// place. The link's missing parents are created (0755).
#pragma once

#include <filesystem>

#include "common/errors/errors.h"

namespace rix::platform {

// A junction at `link` to the directory `target`; a relative target is taken
// against the working directory, as a junction always holds a full path. On
// this system a junction is a symbolic link to the directory's full path.
[[nodiscard]] Status createJunction(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace rix::platform
