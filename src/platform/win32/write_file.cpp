// Files replaced in one step. The file systems here have no unnamed files,
// so the data goes to a hidden temporary beside the target, marked for
// deletion until it is flushed and renamed over the target through its own
// handle.
#include "platform/write_file.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/os_error.h"
#include "platform/win32/file_handle.h"
#include "platform/win32/wide.h"

// <windows.h> names a function of its own so.
#undef ReplaceFile

namespace rix::platform {
namespace {

namespace fs = std::filesystem;
using win32::Handle;

// Rename flag of Windows 10 1809 and later, not yet in every SDK's headers.
constexpr DWORD kRenameIgnoreReadOnly = 0x00000040;

// Attributes a replaced file passes on to its successor.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// WriteFile takes a 32-bit count; network redirectors also refuse very large
// single writes, so data goes in pieces of this size.
constexpr std::size_t kPiece = 8 * 1024 * 1024;

// The one place this file turns a Win32 error number into an error.
Error fileError(std::string_view op, const fs::path& path, DWORD err) {
  return pathError(op, path, win32::error(err));
}

fs::path directoryOf(const fs::path& target) {
  fs::path dir = target.parent_path();
  return dir.empty() ? fs::path(".") : dir;
}

// A hidden name beside the target that no other writer picks.
fs::path temporaryName(const fs::path& target) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  const std::string suffix = fmt::format(".{:016x}.tmp", random());
  std::wstring name = L"." + target.filename().native();
  name.append(suffix.begin(), suffix.end());
  return directoryOf(target) / name;
}

// The target itself, or the file a link (symbolic link or junction on the
// way) finally names. A dangling link is replaced itself.
fs::path followLinks(const fs::path& target) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return target;
  Handle file(CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return target;
  std::wstring resolved = win32::finalPathOf(file.get(), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (resolved.empty()) return target;
  if (resolved.starts_with(L"\\\\?\\UNC\\")) {
    resolved.replace(0, 8, L"\\\\");
  } else if (resolved.starts_with(L"\\\\?\\")) {
    resolved.erase(0, 4);
  }
  return fs::path(std::move(resolved));
}

HANDLE handleFrom(int number) { return LongToHandle(number); }

// Whether a failed call is one the running system does not know (older
// Windows, other file systems), as opposed to a refusal.
bool unsupported(DWORD err) {
  return err == ERROR_INVALID_PARAMETER || err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION ||
         err == ERROR_CALL_NOT_IMPLEMENTED;
}

// Gives the open file the name `target`, replacing what is there even when
// others have it open (they keep reading the old content) or it is
// read-only. Returns 0, or the Win32 error.
DWORD renameByHandle(HANDLE file, const fs::path& target) {
  std::error_code ec;
  const std::wstring name = fs::absolute(target, ec).native();
  if (ec) return ERROR_BAD_PATHNAME;
  const std::size_t bytes = name.size() * sizeof(wchar_t);
  std::vector<std::byte> buffer(offsetof(FILE_RENAME_INFO, FileName) + bytes + sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS | kRenameIgnoreReadOnly;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(info->FileName, name.c_str(), bytes + sizeof(wchar_t));
  if (SetFileInformationByHandle(file, win32::kFileRenameInfoEx, info, static_cast<DWORD>(buffer.size()))) return 0;
  return GetLastError();
}

}  // namespace

Result<PendingFile> PendingFile::create(const fs::path& requested) {
  fs::path target = followLinks(requested);
  // Nobody else writes to the temporary; reading and deleting it is left
  // open to others, as for any file being written.
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path temporary = temporaryName(target);
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      // Marked for deletion until commit(): nobody else can open it
      // meanwhile, and should the process end first, the system takes it
      // away.
      FILE_DISPOSITION_INFO pending = {TRUE};
      SetFileInformationByHandle(file, FileDispositionInfo, &pending, sizeof pending);
      // A kernel handle is 32 bits wide in every process, so it fits the number.
      return PendingFile(std::move(target), HandleToLong(file), std::move(temporary));
    }
    const DWORD err = GetLastError();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) return std::unexpected(fileError("open", target, err));
  }
  return std::unexpected(fileError("open", target, ERROR_FILE_EXISTS));
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      handle_(std::exchange(other.handle_, -1)),
      failed_(other.failed_) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    discard();
    target_ = std::move(other.target_);
    temporary_ = std::exchange(other.temporary_, {});
    handle_ = std::exchange(other.handle_, -1);
    failed_ = other.failed_;
  }
  return *this;
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() {
  bool deleted = false;
  if (handle_ != -1) {
    const HANDLE file = handleFrom(std::exchange(handle_, -1));
    deleted = !temporary_.empty() && win32::deleteOpenFile(file) == 0;
    CloseHandle(file);
  }
  if (!temporary_.empty() && !deleted) {
    SetFileAttributesW(temporary_.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(temporary_.c_str());
  }
  temporary_.clear();
}

Status PendingFile::write(std::string_view data) {
  if (handle_ == -1 || failed_) return std::unexpected(fileError("write", target_, ERROR_INVALID_HANDLE));
  while (!data.empty()) {
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(std::min(data.size(), kPiece));
    DWORD err = ERROR_SUCCESS;
    if (!::WriteFile(handleFrom(handle_), data.data(), piece, &written, nullptr)) {
      err = GetLastError();
    } else if (written == 0) {
      err = ERROR_WRITE_FAULT;
    }
    if (err != ERROR_SUCCESS) {
      failed_ = true;
      discard();
      return std::unexpected(fileError("write", target_, err));
    }
    data.remove_prefix(written);
  }
  return {};
}

Status PendingFile::commit() {
  if (handle_ == -1 || failed_) return std::unexpected(fileError("write", target_, ERROR_INVALID_HANDLE));
  auto fail = [this](std::string_view op, DWORD err) -> Status {
    failed_ = true;
    discard();
    return std::unexpected(fileError(op, target_, err));
  };
  const HANDLE file = handleFrom(handle_);

  // Late write errors (a full disk, a lost network share) show here.
  if (!FlushFileBuffers(file)) return fail("write", GetLastError());

  // Kept after all. Should that fail, the file must not get the target's
  // name only to vanish with it, unless it was never marked.
  FILE_DISPOSITION_INFO keep = {FALSE};
  if (!SetFileInformationByHandle(file, FileDispositionInfo, &keep, sizeof keep)) {
    const DWORD err = GetLastError();
    FILE_STANDARD_INFO standard = {};
    if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) || standard.DeletePending) {
      return fail("write", err);
    }
  }

  // The replaced file's read-only, hidden and system marks stay; the
  // temporary's own hidden mark goes.
  WIN32_FILE_ATTRIBUTE_DATA previous = {};
  const bool replaces = GetFileAttributesExW(target_.c_str(), GetFileExInfoStandard, &previous) &&
                        !(previous.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  FILE_BASIC_INFO basic = {};
  basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE | (replaces ? previous.dwFileAttributes & kKeptAttributes : 0);
  if (!SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic)) return fail("chmod", GetLastError());

  DWORD err = renameByHandle(file, target_);
  if (err == 0) {
    CloseHandle(handleFrom(std::exchange(handle_, -1)));
    temporary_.clear();
    return {};
  }
  if (!unsupported(err)) return fail("rename", err);

  // Before Windows 10 1809 (and on file systems without the newer rename):
  // by name, once the data is out, clearing a read-only mark that would
  // refuse the replacement.
  CloseHandle(handleFrom(std::exchange(handle_, -1)));
  const bool readOnly = replaces && (previous.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
  if (readOnly) SetFileAttributesW(target_.c_str(), previous.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
  if (!MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    err = GetLastError();
    if (readOnly) SetFileAttributesW(target_.c_str(), previous.dwFileAttributes);
    return fail("rename", err);
  }
  temporary_.clear();
  return {};
}

Status ReplaceFile(const fs::path& target, std::string_view content) {
  ASSIGN_OR_RETURN(PendingFile file, PendingFile::create(target));
  TRY(file.write(content));
  return file.commit();
}

}  // namespace rix::platform
