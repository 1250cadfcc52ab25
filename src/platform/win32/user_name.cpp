#include "platform/user_name.h"

#include <windows.h>
#define SECURITY_WIN32
#include <lm.h>
#include <security.h>

#include <memory>

#include "platform/win32/wide.h"

namespace rix::platform {
namespace {

struct FreeNetBuffer {
  void operator()(void* buffer) const { NetApiBufferFree(buffer); }
};

// The name the directory shows for a domain account; empty for a local
// account, which the directory does not know.
std::wstring directoryDisplayName() {
  ULONG size = 0;
  if (GetUserNameExW(NameDisplay, nullptr, &size) || GetLastError() != ERROR_MORE_DATA || size == 0) return {};
  std::wstring name(size, L'\0');
  if (!GetUserNameExW(NameDisplay, name.data(), &size)) return {};
  name.resize(size);  // the count returned leaves out the NUL
  return name;
}

// The full name this machine keeps for a local account.
std::wstring localFullName(const std::wstring& account) {
  LPBYTE raw = nullptr;
  const NET_API_STATUS status = NetUserGetInfo(nullptr, account.c_str(), 10, &raw);
  const std::unique_ptr<void, FreeNetBuffer> info(raw);
  if (status != NERR_Success || !info) return {};
  const wchar_t* name = static_cast<const USER_INFO_10*>(info.get())->usri10_full_name;
  return name != nullptr ? std::wstring(name) : std::wstring();
}

std::wstring accountName() {
  DWORD size = UNLEN + 1;
  std::wstring name(size, L'\0');
  if (!GetUserNameW(name.data(), &size)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
    name.assign(size, L'\0');
    if (!GetUserNameW(name.data(), &size)) return {};
  }
  name.resize(size > 0 ? size - 1 : 0);  // the count returned includes the NUL
  return name;
}

}  // namespace

std::string userDisplayName() {
  if (std::wstring name = directoryDisplayName(); !name.empty()) return win32::narrow(name);
  const std::wstring account = accountName();
  if (account.empty()) return {};
  if (std::wstring name = localFullName(account); !name.empty()) return win32::narrow(name);
  return win32::narrow(account);
}

}  // namespace rix::platform
