#include "worker/module/archive/libarchive.h"

#include <fmt/format.h>

#include <cctype>
#include <string>
#include <system_error>

#include "platform/os_error.h"

namespace rix::sync::worker::module::archive {

Error failure(std::string_view op, const std::filesystem::path& path, struct archive* a) {
  const int number = archive_errno(a);
  const std::error_code ec(number, std::generic_category());
  // The library's own failures carry these numbers; others are the system's.
  const bool own = number <= 0 || ec == std::errc::illegal_byte_sequence || ec == std::errc::invalid_argument;
  const char* text = archive_error_string(a);
  if (!own) return platform::pathError(op, path, ec);
  std::string reason = text != nullptr ? text : ec.message();
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return Error(fmt::format("{} {}: {}", op, path.string(), reason));
}

}  // namespace rix::sync::worker::module::archive
