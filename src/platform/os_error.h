// Operating-system errors in the tool's terms. Each implementation maps its
// native error numbers to kinds and codes here and nowhere else, so callers
// test isNotFound / isAccessDenied whatever system they run on.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "common/errors/errors.h"

namespace rix::platform {

// NotFound for a missing file or a missing directory on its way,
// AccessDenied for a refusal, Other for everything else.
common::errors::Kind errorKind(std::error_code ec);

// The error of the calling thread's last failed system call.
std::error_code lastError();

// `text` as an error with the kind of `ec` and the Windows error number of
// that kind (2 not found, 5 access denied; 0 otherwise).
Error systemError(std::string text, std::error_code ec);

// "<op> <path>: <reason>", the reason as the system words it with its first
// letter in lower case.
Error pathError(std::string_view op, const std::filesystem::path& path, std::error_code ec);

// "<op> <from> <to>: <reason>", for operations on two paths (links, renames).
Error linkError(std::string_view op, const std::filesystem::path& from, const std::filesystem::path& to,
                std::error_code ec);

}  // namespace rix::platform
