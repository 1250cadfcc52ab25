/*
 * Converts a host name to its ASCII (IDNA) form with the system's IdnToAscii, widening it to
 * UTF-16 first and narrowing the result back.
 */
#include "platform/host_name.h"

#include <windows.h>

#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace rix::platform {

// The system's conversion, which the Windows HTTP client uses too.
Result<std::string> HostNameToAscii(const std::string& host) {
  const std::wstring wide = win32::widen(host);
  // The first call has no buffer and returns the length needed; a result of zero or less means the
  // system refused the name.
  const int size = IdnToAscii(0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0);
  if (size <= 0) {
    return std::unexpected(Error(lastError().message(), common::errors::Kind::InvalidArgument));
  }
  std::wstring ascii(static_cast<size_t>(size), L'\0');
  if (IdnToAscii(0, wide.c_str(), static_cast<int>(wide.size()), ascii.data(), size) != size) {
    return std::unexpected(Error(lastError().message(), common::errors::Kind::InvalidArgument));
  }
  return win32::narrow(ascii);
}

}  // namespace rix::platform
