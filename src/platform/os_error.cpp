/*
 * Builds the tool's errors from system error codes. systemError takes the kind from errorKind and
 * adds the Windows number of that kind. pathError and linkError write a message naming the path or
 * paths and the reason, then pass it through systemError.
 */
#include "platform/os_error.h"

#include <fmt/format.h>

#include <cctype>

namespace rix::platform {

Error systemError(std::string text, std::error_code ec) {
  const common::errors::Kind kind = errorKind(ec);
  const int code = kind == common::errors::Kind::NotFound       ? 2
                   : kind == common::errors::Kind::AccessDenied ? 5
                                                                : 0;
  return Error(std::move(text), kind, code);
}

namespace {

std::string reasonOf(std::error_code ec) {
  std::string reason = ec.message();
  // Only the first byte is lowered, so the reason reads on after the colon; an empty message stays
  // empty.
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

}  // namespace

Error pathError(std::string_view op, const std::filesystem::path& path, std::error_code ec) {
  return systemError(fmt::format("{} {}: {}", op, path.string(), reasonOf(ec)), ec);
}

Error linkError(std::string_view op, const std::filesystem::path& from, const std::filesystem::path& to,
                std::error_code ec) {
  return systemError(fmt::format("{} {} {}: {}", op, from.string(), to.string(), reasonOf(ec)), ec);
}

}  // namespace rix::platform
