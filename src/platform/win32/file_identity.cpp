// File identity from the file system: attributes for size and time, the
// volume serial from the handle, file reference and update sequence numbers
// from the file's USN record.
#include "platform/file_identity.h"

#include <windows.h>

#include <winioctl.h>

#include <cstddef>
#include <memory>

#include "platform/os_error.h"
#include "platform/win32/file_handle.h"
#include "platform/win32/wide.h"

namespace rix::platform {
namespace {

// READ_FILE_USN_DATA: the range of record versions the caller reads.
struct ReadFileUsnData {
  WORD minMajorVersion;
  WORD maxMajorVersion;
};
static_assert(sizeof(ReadFileUsnData) == 4);

// The answer is a version 2 record: the fields read sit where the
// version 2 layout puts them.
static_assert(offsetof(USN_RECORD, MajorVersion) == 4);
static_assert(offsetof(USN_RECORD, FileReferenceNumber) == 8);
static_assert(offsetof(USN_RECORD, Usn) == 24);
constexpr DWORD kUsnRecordMinimum = 32;
constexpr WORD kUsnRecordVersion = 2;
constexpr DWORD kUsnAnswerSize = 4096;

// The one place this file turns a Win32 error number into an error.
Error win32Error(std::string_view op, const std::filesystem::path& path, DWORD code) {
  return pathError(op, path, win32::error(code));
}

std::uint64_t joined(DWORD high, DWORD low) { return static_cast<std::uint64_t>(high) << 32 | low; }

// The volume serial number as the handle reports it. The 64-bit serial of
// the ID information is the one the 32-bit field is the low half of.
Result<std::uint32_t> volumeSerialOf(HANDLE file, const std::filesystem::path& path) {
  FILE_ID_INFO ids = {};
  if (GetFileInformationByHandleEx(file, FileIdInfo, &ids, sizeof ids)) {
    return static_cast<std::uint32_t>(ids.VolumeSerialNumber);
  }
  // File systems that do not answer the ID query still give the basics.
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(file, &info)) return std::unexpected(win32Error("stat", path, GetLastError()));
  return info.dwVolumeSerialNumber;
}

}  // namespace

Result<FileTimes> fileTimes(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    return std::unexpected(win32Error("stat", path, GetLastError()));
  }
  return FileTimes{joined(data.nFileSizeHigh, data.nFileSizeLow),
                   joined(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime)};
}

Result<FileIdentity> fileIdentity(const std::filesystem::path& path) {
  // Attributes only, and sharing everything: reading the identity must not
  // get in the way of anyone using the file.
  HANDLE raw = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return std::unexpected(win32Error("open", path, GetLastError()));
  const win32::Handle file(raw);

  ASSIGN_OR_RETURN(const std::uint32_t serial, volumeSerialOf(file.get(), path));

  ReadFileUsnData request = {kUsnRecordVersion, kUsnRecordVersion};
  alignas(USN_RECORD) BYTE answer[kUsnAnswerSize] = {};
  DWORD returned = 0;
  if (!DeviceIoControl(file.get(), FSCTL_READ_FILE_USN_DATA, &request, sizeof request, answer, sizeof answer,
                       &returned, nullptr)) {
    const DWORD code = GetLastError();
    Error error = win32Error("read USN data of", path, code);
    // A file system that keeps no USN data does not know the request.
    if (code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED) {
      return std::unexpected(common::errors::wrapAs("unsupported USN record", std::move(error)));
    }
    return std::unexpected(std::move(error));
  }
  const auto* record = reinterpret_cast<const USN_RECORD*>(answer);
  if (returned < kUsnRecordMinimum || record->MajorVersion != kUsnRecordVersion) {
    return std::unexpected(Error("unsupported USN record"));
  }
  return FileIdentity{serial, record->FileReferenceNumber, static_cast<std::uint64_t>(record->Usn)};
}

}  // namespace rix::platform
