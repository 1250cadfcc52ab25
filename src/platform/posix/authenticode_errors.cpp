/*
 * Builds an Error from a trust error number: its Windows text or an eight-digit hex fallback, a
 * NotFound or AccessDenied kind where it fits, and the number as code.
 */
#include <fmt/format.h>

#include "platform/posix/authenticode_internal.h"

namespace rix::platform::posix::authenticode {

Error trustError(std::uint32_t hresult) {
  using common::errors::Kind;
  const char* text = trustErrorText(hresult);
  std::string message = text ? text : fmt::format("Unknown error 0x{:08x}.", hresult);
  Kind kind = hresult == kFileNotFound ? Kind::NotFound : hresult == kAccessDenied ? Kind::AccessDenied : Kind::Other;
  return Error(std::move(message), kind, trustCode(hresult));
}

}  // namespace rix::platform::posix::authenticode
