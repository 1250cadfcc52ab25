// errno of a file operation as the error the callers test: the text
// "<op> <path>: <reason>" with the kind and code of platform/os_error.h.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::platform::posix {

Error fileError(std::string_view op, const std::filesystem::path& path, int err);

}  // namespace rix::platform::posix
