#include "platform/environment.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "common/errors/format.h"
#include "platform/os_error.h"

#include "platform/win32/wide.h"

namespace rix::platform {
namespace {

struct FreeEnvironmentBlock {
  void operator()(wchar_t* block) const { FreeEnvironmentStringsW(block); }
};

struct FreeTaskMemory {
  void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

// A folder of the signed-in user as the shell knows it; nullopt when the
// shell cannot say.
std::optional<std::string> knownFolder(const KNOWNFOLDERID& id) {
  wchar_t* raw = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  const std::unique_ptr<wchar_t, FreeTaskMemory> path(raw);  // freed even when the call fails
  if (FAILED(hr) || !path || *path == L'\0') return std::nullopt;
  return win32::narrow(path.get());
}

}  // namespace

std::vector<std::string> Environ() {
  std::vector<std::string> out;
  const std::unique_ptr<wchar_t, FreeEnvironmentBlock> block(GetEnvironmentStringsW());
  if (!block) return out;
  // NUL-separated entries, ended by an empty one. The per-drive entries
  // ("=C:=C:\dir") are part of it as written.
  for (const wchar_t* entry = block.get(); *entry != L'\0';) {
    const std::wstring_view text(entry);
    out.push_back(win32::narrow(text));
    entry += text.size() + 1;
  }
  return out;
}

std::optional<std::string> Getenv(std::string_view name) {
  // A name cut short at a NUL would read another variable, and one holding
  // '=' would reach the per-drive entries.
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) return std::nullopt;
  const std::wstring wide = win32::widen(name);
  std::wstring value(256, L'\0');
  while (true) {
    // An empty value gives 0 without setting an error.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) return win32::narrow(std::wstring_view(value.data(), length));
    value.resize(length);  // the size asked for counts the NUL
  }
}

std::optional<std::string> GetenvWithFolders(std::string_view name) {
  if (auto v = Getenv(name)) return v;
  if (name == "LOCALAPPDATA") return knownFolder(FOLDERID_LocalAppData);
  if (name == "USERPROFILE") return knownFolder(FOLDERID_Profile);
  return std::nullopt;
}

namespace {

bool validName(std::string_view name) {
  return !name.empty() && name.find_first_of(std::string_view("=\0", 2)) == std::string_view::npos;
}

Status invalidName(std::string_view name) {
  return std::unexpected(Error(fmt::format("environment variable name {} is not valid", common::errors::quote(name)),
                               common::errors::Kind::InvalidArgument));
}

// The C runtime keeps a copy of its own, read by getenv (libcurl's proxy
// variables): both are changed. The runtime cannot hold an empty value and
// drops the variable there; the process keeps it empty.
Status change(std::string_view name, const wchar_t* value) {
  const std::wstring wide = win32::widen(name);
  if (_wputenv_s(wide.c_str(), value ? value : L"") != 0 || !SetEnvironmentVariableW(wide.c_str(), value)) {
    return std::unexpected(systemError(fmt::format("set environment variable {}", name), lastError()));
  }
  return {};
}

}  // namespace

Status Setenv(std::string_view name, std::string_view value) {
  if (!validName(name) || value.find('\0') != std::string_view::npos) return invalidName(name);
  return change(name, win32::widen(value).c_str());
}

Status Unsetenv(std::string_view name) {
  if (!validName(name)) return invalidName(name);
  return change(name, nullptr);
}

char PathListSeparator() { return ';'; }

}  // namespace rix::platform
