// What every Win32 implementation shares: UTF-16 text at the API, UTF-8
// everywhere else, and the one category Win32 error numbers are kept in
// (their mapping to kinds is in os_error.cpp).
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "common/errors/errors.h"

namespace rix::platform::win32 {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// Win32 error numbers (GetLastError, LSTATUS, ...) as error codes.
const std::error_category& category();
std::error_code error(unsigned long code);

}  // namespace rix::platform::win32
