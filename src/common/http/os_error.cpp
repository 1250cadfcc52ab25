/*
 * Turns a std::error_code from a file operation into an Error that names the operation and the
 * path, with the first letter of the reason lower-cased. Missing-file and permission codes become
 * their matching error kinds.
 */
#include "common/http/os_error.h"

#include <cctype>

namespace rix::common::http {

Error pathError(std::string_view op, const std::filesystem::path& path, std::error_code ec) {
  std::string reason = ec.message();
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  errors::Kind kind = errors::Kind::Other;
  if (ec == std::errc::no_such_file_or_directory) kind = errors::Kind::NotFound;
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) kind = errors::Kind::AccessDenied;
  return Error(fmt::format("{} {}: {}", op, path.string(), reason), kind);
}

}  // namespace rix::common::http
