// Saving downloaded content to the caller's destination.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::common::http {

// The file a download of `url` saved to `destination` lands in: inside it
// under the URL's last path segment when it is a directory ("downloaded"
// when the path is empty or ends in "/"), else the destination itself,
// which must exist or have an existing parent.
[[nodiscard]] Result<std::filesystem::path> resolveDestination(std::string_view url,
                                                               const std::filesystem::path& destination);

// The file name a URL saves under in a directory.
std::string fileNameFromURL(std::string_view url);

// Writes the content to the resolved destination, replacing it in one step
// and keeping its permission bits.
[[nodiscard]] Status save(std::string_view url, const std::filesystem::path& destination, std::string_view content);

}  // namespace rix::common::http
