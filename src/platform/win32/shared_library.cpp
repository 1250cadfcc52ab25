#include "platform/shared_library.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/win32/wide.h"

namespace rix::platform {
namespace {

using common::errors::fail;
using common::errors::Kind;

// The loader's failure as the tool words it: the library, then the reason.
Error loaderError(std::string_view fileName, DWORD code) {
  std::string reason = win32::error(code).message();
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return Error(std::string(fileName) + ": " + reason, Kind::NotFound);
}

}  // namespace

Result<SharedLibrary> SharedLibrary::Open(const char* fileName) {
  // A bare name is a system library and is looked for in the system
  // directory alone: never in the current directory, on PATH or beside
  // the program, where anyone who can write a file could plant one. A path
  // is taken as it is, its own directory serving its dependencies.
  const std::wstring name = win32::widen(fileName);
  HMODULE module = nullptr;
  if (name.find_first_of(L"\\/") == std::wstring::npos) {
    module = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  } else {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(name), ec);
    module = LoadLibraryExW(ec ? name.c_str() : full.c_str(), nullptr,
                            LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  if (module == nullptr) return fail(loaderError(fileName, GetLastError()));
  return SharedLibrary(reinterpret_cast<void*>(module), fileName);
}

Result<void*> SharedLibrary::Function(const char* name) const {
  FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
  if (address == nullptr) return fail(fileName_ + ": undefined symbol: " + name, Kind::NotFound);
  return reinterpret_cast<void*>(address);
}

// Straight to the handle: this runs where the console layer may not have
// been set up, and must never start a second failure of its own.
void SharedLibrary::exitMissing(const Error& e) {
  const std::string line = "error while loading shared libraries: " + e.message() + "\n";
  HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
  for (std::string_view rest = line; out != nullptr && out != INVALID_HANDLE_VALUE && !rest.empty();) {
    DWORD written = 0;
    if (!::WriteFile(out, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) || written == 0) break;
    rest.remove_prefix(written);
  }
  std::_Exit(127);
}

}  // namespace rix::platform
