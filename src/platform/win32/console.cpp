#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "platform/win32/wide.h"

namespace rix::platform {
namespace {

DWORD handleIdOf(StandardStream role) {
  switch (role) {
    case StandardStream::Input: return STD_INPUT_HANDLE;
    case StandardStream::Output: return STD_OUTPUT_HANDLE;
    case StandardStream::Error: return STD_ERROR_HANDLE;
  }
  return STD_ERROR_HANDLE;
}

std::FILE* bufferOf(StandardStream role) {
  switch (role) {
    case StandardStream::Input: return stdin;
    case StandardStream::Output: return stdout;
    case StandardStream::Error: return stderr;
  }
  return nullptr;
}

bool isUsable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// Handles of the console itself rather than a file or pipe put in its
// place; the console answers for its mode, nothing else does.
bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return isUsable(handle) && GetConsoleMode(handle, &mode);
}

// The C library's stream of `role` reads or writes `handle` from now on,
// through a descriptor of its own. Output is taken as bytes, as written.
void bindLibraryStream(StandardStream role, HANDLE handle) {
  std::FILE* stream = bufferOf(role);
  const bool input = role == StandardStream::Input;
  if (!input) std::fflush(stream);
  // A GUI program's library streams may have no descriptor yet.
  if (_fileno(stream) < 0 && std::freopen("NUL", input ? "r" : "w", stream) == nullptr) return;
  const int target = _fileno(stream);
  if (target < 0) return;
  // The library closes the handle it held when it takes another, and at
  // start it holds the process's own standard handles, not copies.
  if (reinterpret_cast<HANDLE>(_get_osfhandle(target)) == handle) return;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return;
  }
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(copy), input ? _O_RDONLY | _O_TEXT : _O_BINARY);
  if (fd < 0) {
    CloseHandle(copy);
    return;
  }
  _dup2(fd, target);
  _close(fd);
  if (!input) _setmode(target, _O_BINARY);
}

// Makes `handle` the standard stream of `role`, for the system's callers and
// the C library's alike.
void install(StandardStream role, HANDLE handle) {
  bindLibraryStream(role, handle);
  // Last: the library may have set the process's handle to its own copy.
  SetStdHandle(handleIdOf(role), handle);
}

HANDLE openNul(StandardStream role) {
  const DWORD access = role == StandardStream::Input ? GENERIC_READ : GENERIC_WRITE;
  return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// A stream that is not kept points at NUL, so that nothing the process
// opens later can become it.
void pointAtNothing(StandardStream role) {
  HANDLE nul = openNul(role);
  if (isUsable(nul)) install(role, nul);
}

// Writes all of `text` to a console, which takes UTF-16 whatever its code
// page.
void writeConsole(HANDLE console, std::string_view text) {
  const std::wstring wide = win32::widen(text);
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    DWORD written = 0;
    std::size_t chunk = std::min<std::size_t>(rest.size(), 16 * 1024);
    // A surrogate pair stays in one piece.
    if (chunk < rest.size() && rest[chunk - 1] >= 0xD800 && rest[chunk - 1] <= 0xDBFF) --chunk;
    if (!WriteConsoleW(console, rest.data(), static_cast<DWORD>(chunk), &written, nullptr) || written == 0) return;
    rest.remove_prefix(written);
  }
}

}  // namespace

bool Console::hasWindow() { return GetConsoleWindow() != nullptr; }

void Console::hideWindow() {
  if (HWND window = GetConsoleWindow(); window != nullptr) ShowWindow(window, SW_HIDE);
}

bool Console::attachParent() { return AttachConsole(ATTACH_PARENT_PROCESS) != 0; }

void Console::release() {
  // Asked while still attached: a console handle says so only then.
  for (StandardStream role : {StandardStream::Input, StandardStream::Output, StandardStream::Error}) {
    HANDLE handle = GetStdHandle(handleIdOf(role));
    if (!isUsable(handle) || isConsole(handle)) pointAtNothing(role);
  }
  FreeConsole();
}

bool Console::adoptInherited(StandardStream role) {
  HANDLE handle = GetStdHandle(handleIdOf(role));
  // A handle value the parent never passed on names nothing here, or
  // something else; the system tells which by the file type.
  SetLastError(NO_ERROR);
  const bool valid = isUsable(handle) && (GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR);
  if (!valid) {
    pointAtNothing(role);
    return false;
  }
  install(role, handle);
  return true;
}

bool Console::openDevice(StandardStream role) {
  const wchar_t* device = role == StandardStream::Input ? L"CONIN$" : L"CONOUT$";
  HANDLE handle = CreateFileW(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (!isUsable(handle)) return false;
  install(role, handle);
  return true;
}

void Console::write(StandardStream role, std::string_view text) {
  if (std::FILE* buffered = bufferOf(role); buffered != nullptr && role != StandardStream::Input) {
    std::fflush(buffered);
  }
  HANDLE handle = GetStdHandle(handleIdOf(role));
  if (!isUsable(handle) || text.empty()) return;
  if (isConsole(handle)) {
    writeConsole(handle, text);
    return;
  }
  // One write request; the loop only goes on with what the system cut
  // short. A pipe whose reader has gone fails the write, and that is all.
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    if (!::WriteFile(handle, text.data(), chunk, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

}  // namespace rix::platform
