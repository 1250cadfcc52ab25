// SHA-256 digests of downloaded files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::sync::syncsafe {

// The file's SHA-256 as 64 lower-case hexadecimal digits, read in blocks.
[[nodiscard]] Result<std::string> FileSHA256Hex(const std::filesystem::path& path);
// Succeeds when `expected` is blank (without reading the file) or equals the
// file's digest ignoring case; "digest mismatch for <path>" otherwise.
[[nodiscard]] Status VerifyFileSHA256(const std::filesystem::path& path, std::string_view expected);

}  // namespace rix::sync::syncsafe
