#include <fmt/format.h>

#include <string>

#include "platform/win32/authenticode_internal.h"
#include "platform/win32/wide.h"

namespace rix::platform::win32::authenticode {
namespace {

constexpr std::uint32_t fromWin32(DWORD error) { return 0x80070000u | (error & 0xFFFFu); }

// The numbers this system reports. Windows words some faults through other
// numbers depending on the call that met them (the chain engine and the
// revocation providers have their own); each fault is reported as one.
std::uint32_t reported(std::uint32_t native) {
  // Some calls leave a bare Win32 error number rather than its HRESULT.
  if (native != 0 && native <= 0xFFFFu) native = fromWin32(native);
  switch (native) {
    case fromWin32(ERROR_PATH_NOT_FOUND):
    case fromWin32(ERROR_INVALID_DRIVE):
    case fromWin32(ERROR_BAD_NETPATH):
    case fromWin32(ERROR_BAD_NET_NAME):
      return kFileNotFound;
    case static_cast<std::uint32_t>(CRYPT_E_REVOKED): return kCertERevoked;
    case static_cast<std::uint32_t>(CRYPT_E_NO_REVOCATION_CHECK):
    case static_cast<std::uint32_t>(CRYPT_E_REVOCATION_OFFLINE):
      return kCertERevocationFailure;
    case static_cast<std::uint32_t>(CERT_E_UNTRUSTEDTESTROOT): return kCertEUntrustedRoot;
    case 0: return kTrustESystemError;  // a failure that left no number
    default: return native;
  }
}

// Any other number as the system words it.
std::string systemText(std::uint32_t hresult) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, hresult, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                     reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  const LocalPtr<wchar_t> owner(text);
  std::string message = length != 0 ? narrow(std::wstring_view(text, length)) : std::string();
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message.empty() ? fmt::format("Unknown error 0x{:08x}.", hresult) : message;
}

}  // namespace

Error trustError(std::uint32_t native) {
  using common::errors::Kind;
  const std::uint32_t hresult = reported(native);
  const char* text = trustErrorText(hresult);
  std::string message = text != nullptr ? std::string(text) : systemText(hresult);
  const Kind kind = hresult == kFileNotFound ? Kind::NotFound
                    : hresult == kAccessDenied ? Kind::AccessDenied
                                               : Kind::Other;
  return Error(std::move(message), kind, trustCode(hresult));
}

std::unexpected<Error> refuseLastError() { return refuse(GetLastError()); }

}  // namespace rix::platform::win32::authenticode
