// Errors of file operations in the tool's form: "<op> <path>: <reason>",
// lower case, with not-found and access-denied kinds kept.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/errors/errors.h"

namespace rix::common::http {

Error pathError(std::string_view op, const std::filesystem::path& path, std::error_code ec);

}  // namespace rix::common::http
