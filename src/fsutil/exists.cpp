#include <filesystem>
#include <string>

#include "fsutil/fsutil.h"
#include "platform/path_style.h"

namespace rix::sync::fsutil {

bool Exists(std::string_view path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(platform::pathFromUtf8(path), ec);
  if (ec || abs.empty()) return false;
  // not_found covers both a missing entry and a missing directory on the way.
  return std::filesystem::status(abs, ec).type() != std::filesystem::file_type::not_found;
}

}  // namespace rix::sync::fsutil
