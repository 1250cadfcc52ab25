// What the file services of this system share: the owner of a kernel
// handle, the number the seam classes keep a handle as, and the name the
// file system gives an open file.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

namespace rix::platform::win32 {

// One kernel handle, closed when the owner goes unless released first.
class Handle {
 public:
  Handle() = default;
  // INVALID_HANDLE_VALUE, as the Create functions fail, owns nothing.
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  HANDLE release() { return std::exchange(handle_, nullptr); }
  void reset() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// The seam classes keep a handle as a number, -1 when there is none; -1 is
// also INVALID_HANDLE_VALUE, which no open file ever has.
inline std::intptr_t handleNumber(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }
inline HANDLE handleOf(std::intptr_t number) { return reinterpret_cast<HANDLE>(number); }

// Information classes of Windows 10 1709 and later. The SDK headers offer
// them only to programs built for that version; the values are fixed.
inline constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
inline constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Removes the name of the open file `handle` (opened with DELETE access)
// at once, read-only or not. Older systems only mark it, to go when the
// last handle is closed, and keep a read-only file unless the handle may
// change attributes. Returns 0, or the Win32 error.
inline DWORD deleteOpenFile(HANDLE handle) {
  FILE_DISPOSITION_INFO_EX now = {FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                                  FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
  if (SetFileInformationByHandle(handle, kFileDispositionInfoEx, &now, sizeof now)) return 0;
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = tag.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO onClose = {TRUE};
  if (SetFileInformationByHandle(handle, FileDispositionInfo, &onClose, sizeof onClose)) return 0;
  return GetLastError();
}

// The name the file system gives the open file `handle` (GetFinalPathName
// flags in `flags`), or empty text with the reason in GetLastError.
inline std::wstring finalPathOf(HANDLE handle, DWORD flags) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), flags);
    if (length == 0) return {};
    // Too small a buffer: the length asked for counts the terminator.
    if (length < name.size()) {
      name.resize(length);
      return name;
    }
    name.resize(length);
  }
}

}  // namespace rix::platform::win32
