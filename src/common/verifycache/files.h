// File steps of the verify directory, with errors in the tool's form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::common::verifycache::internal {

// The data root trimmed and cleaned; "data root is empty" for nothing or ".".
[[nodiscard]] Result<std::string> cleanDataRoot(std::string_view dataRoot);

// Creates or truncates the file and writes the bytes.
[[nodiscard]] Status writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// Not found when the file does not exist.
[[nodiscard]] Status removeFile(const std::filesystem::path& path);

// Messages of the three steps of replacing a file; an empty one returns the
// error as it is.
struct ReplaceMessages {
  std::string_view writeTemporary;
  std::string_view removeExisting;
  std::string_view install;
};
// Writes path + ".tmp", removes the existing file and renames the temporary
// one into place; the temporary file never outlives a failure.
[[nodiscard]] Status replaceFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                 const ReplaceMessages& messages);

}  // namespace rix::common::verifycache::internal
