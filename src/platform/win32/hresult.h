// COM results (HRESULTs) in the terms of the Win32 error numbers: a result
// that carries a Win32 number keeps it, so its kind (not found, access
// denied) is seen as for any other system call.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "platform/win32/wide.h"

namespace rix::platform::win32 {

// The Win32 number inside `hr` when it holds one (as a Win32 or a storage
// result), otherwise `hr` itself.
inline std::error_code hresultCode(HRESULT hr) {
  const unsigned facility = HRESULT_FACILITY(hr);
  if (facility == FACILITY_WIN32 || (facility == FACILITY_STORAGE && HRESULT_CODE(hr) < 0x100)) {
    return error(static_cast<unsigned long>(HRESULT_CODE(hr)));
  }
  return error(static_cast<std::uint32_t>(hr));
}

// The system's words for `hr`, first letter in lower case and without the
// final full stop; its number in hexadecimal when the system has none.
inline std::string hresultText(HRESULT hr) {
  const auto code = static_cast<std::uint32_t>(hr);
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = length != 0 ? narrow(std::wstring_view(text, length)) : std::string();
  LocalFree(text);
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.' || reason.back() == ' ')) {
    reason.pop_back();
  }
  if (reason.empty()) return fmt::format("0x{:08x}", code);
  if (reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return reason;
}

}  // namespace rix::platform::win32
