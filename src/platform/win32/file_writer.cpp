#include "platform/write_file.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/os_error.h"
#include "platform/win32/file_handle.h"
#include "platform/win32/wide.h"

namespace rix::platform {
namespace {

using win32::handleNumber;
using win32::handleOf;

// WriteFile takes a 32-bit count; network redirectors also refuse very large
// single writes.
constexpr std::size_t kPiece = 8 * 1024 * 1024;

// The one place this file turns a Win32 error number into an error.
Error fileError(std::string_view op, const std::filesystem::path& path, DWORD err) {
  return pathError(op, path, win32::error(err));
}

}  // namespace

Result<FileWriter> FileWriter::create(const std::filesystem::path& path, unsigned mode) {
  // Of the permission bits only the owner's write bit means anything here: a
  // new file without it is read-only. An existing file keeps its attributes
  // and loses its content, as when truncated (CREATE_ALWAYS would refuse a
  // hidden file and reset the attributes).
  const DWORD attributes = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  win32::Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_ALWAYS, attributes, nullptr));
  if (!file) return std::unexpected(fileError("open", path, GetLastError()));
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    FILE_END_OF_FILE_INFO empty = {};
    if (!SetFileInformationByHandle(file.get(), FileEndOfFileInfo, &empty, sizeof empty)) {
      return std::unexpected(fileError("open", path, GetLastError()));
    }
  }
  return FileWriter(path, handleNumber(file.release()));
}

FileWriter::FileWriter(FileWriter&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(handleOf(handle_));
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FileWriter::~FileWriter() {
  if (handle_ != -1) CloseHandle(handleOf(handle_));
}

Status FileWriter::write(std::span<const char> data) {
  if (handle_ == -1) return std::unexpected(fileError("write", path_, ERROR_INVALID_HANDLE));
  while (!data.empty()) {
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(std::min(data.size(), kPiece));
    if (!::WriteFile(handleOf(handle_), data.data(), piece, &written, nullptr)) {
      return std::unexpected(fileError("write", path_, GetLastError()));
    }
    if (written == 0) return std::unexpected(fileError("write", path_, ERROR_WRITE_FAULT));
    data = data.subspan(written);
  }
  return {};
}

Status FileWriter::close() {
  const HANDLE file = handleOf(std::exchange(handle_, -1));
  // The cache manager writes the data later; what it cannot store is not
  // reported to a closing handle, so this fails only for a bad handle.
  if (file != INVALID_HANDLE_VALUE && !CloseHandle(file)) {
    return std::unexpected(fileError("close", path_, GetLastError()));
  }
  return {};
}

}  // namespace rix::platform
