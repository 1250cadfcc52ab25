// errno of a file operation as the error the callers test: the text
// "<op> <path>: <reason>", not found and access denied as their kinds with
// the Windows codes 2 and 5.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::platform::posix {

Error fileError(std::string_view op, const std::filesystem::path& path, int err);

}  // namespace rix::platform::posix
