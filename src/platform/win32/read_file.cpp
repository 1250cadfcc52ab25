#include "platform/read_file.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "platform/memory.h"
#include "platform/os_error.h"
#include "platform/win32/file_handle.h"
#include "platform/win32/wide.h"

namespace rix::platform {
namespace {

using win32::handleNumber;
using win32::handleOf;

// ReadFile takes a 32-bit count; network redirectors also refuse very large
// single reads.
constexpr std::size_t kPiece = 8 * 1024 * 1024;

// A directory opened as a file, which the system refuses as access denied;
// it is reported as the failure to read it that it is, so callers do not
// take it for missing permissions. Bit 29 marks an error number of the
// program's own, which no system error has.
constexpr DWORD kIsDirectory = 0x20000001;

// The one place this file turns a Win32 error number into an error.
Error fileError(std::string_view op, const std::filesystem::path& path, DWORD err) {
  if (err == kIsDirectory) return Error(fmt::format("{} {}: is a directory", op, path.string()));
  return pathError(op, path, win32::error(err));
}

}  // namespace

Result<FileReader> FileReader::open(const std::filesystem::path& path) {
  // Sharing everything: reading must not get in the way of a writer, or of
  // one replacing or deleting the file.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_ACCESS_DENIED) {
      const DWORD attributes = GetFileAttributesW(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return std::unexpected(fileError("read", path, kIsDirectory));
      }
    }
    return std::unexpected(fileError("open", path, err));
  }
  return FileReader(path, handleNumber(file));
}

FileReader::FileReader(FileReader&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(handleOf(handle_));
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FileReader::~FileReader() {
  if (handle_ != -1) CloseHandle(handleOf(handle_));
}

uint64_t FileReader::sizeHint() const {
  LARGE_INTEGER size = {};
  if (handle_ == -1 || GetFileType(handleOf(handle_)) != FILE_TYPE_DISK || !GetFileSizeEx(handleOf(handle_), &size)) {
    return 0;
  }
  return static_cast<uint64_t>(size.QuadPart);
}

Result<size_t> FileReader::read(std::span<char> buffer) {
  if (handle_ == -1) return std::unexpected(fileError("read", path_, ERROR_INVALID_HANDLE));
  DWORD n = 0;
  const DWORD piece = static_cast<DWORD>(std::min(buffer.size(), kPiece));
  if (!::ReadFile(handleOf(handle_), buffer.data(), piece, &n, nullptr)) {
    const DWORD err = GetLastError();
    // The writing end of a pipe went: its end of data.
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return 0;
    return std::unexpected(fileError("read", path_, err));
  }
  return static_cast<size_t>(n);
}

}  // namespace rix::platform
