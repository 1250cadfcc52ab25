// A junction is an empty directory carrying a mount-point reparse record
// with the target's full path; making one needs no privilege, unlike a
// symbolic link.
#include "platform/junction.h"

#include <windows.h>

#include <winioctl.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/directories.h"
#include "platform/os_error.h"
#include "platform/win32/file_handle.h"
#include "platform/win32/wide.h"

namespace rix::platform {
namespace {

namespace fs = std::filesystem;

// The one place this file turns a Win32 error number into an error.
Error junctionError(const fs::path& target, const fs::path& link, DWORD err) {
  return linkError("symlink", target, link, win32::error(err));
}

// The header of a mount-point reparse record; the two names follow it.
struct MountPointHeader {
  DWORD reparseTag;
  WORD reparseDataLength;  // bytes after the first eight
  WORD reserved;
  WORD substituteNameOffset;
  WORD substituteNameLength;
  WORD printNameOffset;
  WORD printNameLength;
};
static_assert(sizeof(MountPointHeader) == 16);

// The record for `full`: the name the system follows, in the object
// manager's form, and the one shown to people, each ending in a zero that
// the lengths leave out. Empty when it would not fit a reparse record.
std::vector<BYTE> mountPointRecord(const std::wstring& full) {
  std::wstring substitute;
  if (full.starts_with(L"\\\\?\\")) {
    substitute = L"\\??\\" + full.substr(4);
  } else if (full.starts_with(L"\\\\")) {
    substitute = L"\\??\\UNC\\" + full.substr(2);
  } else {
    substitute = L"\\??\\" + full;
  }
  const std::size_t substituteBytes = substitute.size() * sizeof(wchar_t);
  const std::size_t printBytes = full.size() * sizeof(wchar_t);
  const std::size_t names = substituteBytes + printBytes + 2 * sizeof(wchar_t);
  if (sizeof(MountPointHeader) + names > MAXIMUM_REPARSE_DATA_BUFFER_SIZE) return {};

  MountPointHeader header = {};
  header.reparseTag = IO_REPARSE_TAG_MOUNT_POINT;
  header.reparseDataLength = static_cast<WORD>(8 + names);
  header.substituteNameOffset = 0;
  header.substituteNameLength = static_cast<WORD>(substituteBytes);
  header.printNameOffset = static_cast<WORD>(substituteBytes + sizeof(wchar_t));
  header.printNameLength = static_cast<WORD>(printBytes);

  std::vector<BYTE> record(sizeof header + names, 0);
  std::memcpy(record.data(), &header, sizeof header);
  std::memcpy(record.data() + sizeof header, substitute.c_str(), substituteBytes);
  std::memcpy(record.data() + sizeof header + header.printNameOffset, full.c_str(), printBytes);
  return record;
}

}  // namespace

Status createJunction(const fs::path& target, const fs::path& link) {
  if (link.has_parent_path()) TRY(createDirectories(link.parent_path(), 0755));
  std::error_code ec;
  fs::path full = fs::absolute(target, ec).lexically_normal();
  if (ec) return std::unexpected(linkError("symlink", target, link, ec));
  // "C:\dir\" names what "C:\dir" does; a drive's root keeps its separator.
  if (full.has_relative_path() && !full.has_filename()) full = full.parent_path();

  const std::vector<BYTE> record = mountPointRecord(full.native());
  if (record.empty()) return std::unexpected(junctionError(full, link, ERROR_FILENAME_EXCED_RANGE));

  if (!CreateDirectoryW(link.c_str(), nullptr)) return std::unexpected(junctionError(full, link, GetLastError()));
  // From here on a failure takes the new directory away again.
  win32::Handle directory(CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  DWORD returned = 0;
  if (!directory || !DeviceIoControl(directory.get(), FSCTL_SET_REPARSE_POINT, const_cast<BYTE*>(record.data()),
                                     static_cast<DWORD>(record.size()), nullptr, 0, &returned, nullptr)) {
    const DWORD err = GetLastError();
    directory.reset();
    RemoveDirectoryW(link.c_str());
    return std::unexpected(junctionError(full, link, err));
  }
  return {};
}

}  // namespace rix::platform
