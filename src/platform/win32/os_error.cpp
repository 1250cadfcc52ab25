/*
 * Gives Win32 error numbers their own error category, worded by the system in US English. It also
 * sorts error codes into the few kinds callers test for: not found, access denied and other.
 * win32::error and lastError wrap numbers in that category. errorKind accepts these codes and also
 * the C library numbers that std::filesystem reports.
 */
#include "platform/os_error.h"

#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/win32/wide.h"

namespace rix::platform {

namespace {

// Win32 error numbers, worded by the system. The C++ runtime's system
// category words C library numbers, which these are not.
class Win32Category final : public std::error_category {
 public:
  const char* name() const noexcept override { return "win32"; }
  std::string message(int code) const override {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&text),
        0, nullptr);
    // When the system has no text for the number, the message becomes "error " followed by the
    // number.
    std::string message = length ? win32::narrow(std::wstring_view(text, length)) : "error " + std::to_string(code);
    LocalFree(text);
    // Trailing line breaks, full stops and spaces are cut off, so "The system cannot find the file
    // specified.\r\n" ends at "specified".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.' ||
                                message.back() == ' '))
      message.pop_back();
    return message;
  }
};

}  // namespace

const std::error_category& win32::category() {
  // The function-local static gives a single instance, so the comparisons of categories by
  // identity in errorKind hold.
  static const Win32Category instance;
  return instance;
}

std::error_code win32::error(unsigned long code) { return std::error_code(static_cast<int>(code), category()); }

common::errors::Kind errorKind(std::error_code ec) {
  using common::errors::Kind;
  if (ec.category() == win32::category()) {
    switch (ec.value()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_INVALID_DRIVE:
      case ERROR_BAD_NETPATH:
      case ERROR_BAD_NET_NAME:
        return Kind::NotFound;
      case ERROR_ACCESS_DENIED:
      case ERROR_PRIVILEGE_NOT_HELD:
        return Kind::AccessDenied;
      default:
        return Kind::Other;
    }
  }
  // The C++ runtime's own errors (std::filesystem) carry C library numbers.
  if (ec.category() != std::generic_category() && ec.category() != std::system_category()) return Kind::Other;
  switch (ec.value()) {
    case ENOENT:
    case ENOTDIR:
      return Kind::NotFound;
    case EACCES:
    case EPERM:
      return Kind::AccessDenied;
    default:
      return Kind::Other;
  }
}

// This must be called straight after the failing call, before anything else changes the thread's
// last error.
std::error_code lastError() { return win32::error(GetLastError()); }

}  // namespace rix::platform
