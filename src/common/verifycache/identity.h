// The live identity of a file, as records keep it.
#pragma once

#include <filesystem>
#include <string>

#include "common/errors/errors.h"
#include "platform/file_identity.h"

namespace rix::common::verifycache::internal {

[[nodiscard]] Result<platform::FileTimes> nodeFileTimes(const std::filesystem::path& path);
[[nodiscard]] Result<platform::FileIdentity> nodeFileSecurityState(const std::filesystem::path& path);
// SHA-256 of the whole file, read in order, as 64 lower-case hex digits.
[[nodiscard]] Result<std::string> fileSHA256(const std::filesystem::path& path);

}  // namespace rix::common::verifycache::internal
