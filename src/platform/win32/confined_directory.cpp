// Names beneath a root, opened one at a time relative to the directory
// opened before (the native open takes a directory handle to start from,
// which the Win32 one does not), so no name is ever looked up again from
// the top. A link on the way (a symbolic link, a junction, a mount point)
// is followed, and the directory it leads to must lie beneath the root as
// the file system names both; anything is created only in a directory
// known to lie there.
#include "platform/confined_directory.h"

#include <windows.h>

#include <winternl.h>

#include <expected>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/directories.h"
#include "platform/os_error.h"
#include "platform/win32/file_handle.h"
#include "platform/win32/wide.h"

namespace rix::platform {
namespace {

namespace fs = std::filesystem;
using win32::Handle;

// Error numbers of the program's own (bit 29, which no system error has).
constexpr DWORD kLeadsOutside = 0x20000001;
constexpr DWORD kIsDirectory = 0x20000002;

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A directory on the way may not be renamed or deleted while it is held,
// so it cannot be moved out from under the root between check and use.
constexpr ULONG kShareWay = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ACCESS_MASK kWayAccess = FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// A failure of the walk: the error number and the part of the path reached.
struct WalkError {
  DWORD code;
  fs::path at;
};

// The one place this file turns an error number into an error.
Error failure(std::string_view op, const fs::path& root, const fs::path& relative, DWORD err) {
  const fs::path full = root / relative;
  if (err == kLeadsOutside) {
    return Error(fmt::format("{} {}: a symbolic link on the way leads outside {}", op, full.string(), root.string()),
                 common::errors::Kind::AccessDenied, 5);
  }
  if (err == kIsDirectory) return Error(fmt::format("{} {}: is a directory", op, full.string()));
  return pathError(op, full, win32::error(err));
}

bool missing(DWORD err) { return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND; }

// `name` in the directory `parent`, by the native open. Names are compared
// ignoring case, as the Win32 functions do.
std::expected<Handle, DWORD> openIn(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG share,
                                    ULONG disposition, ULONG options, ULONG attributes = 0) {
  if (name.size() > 0x7fff) return std::unexpected(DWORD{ERROR_FILENAME_EXCED_RANGE});
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK io = {};
  HANDLE opened = nullptr;
  const NTSTATUS status = NtCreateFile(&opened, access | SYNCHRONIZE, &object, &io, nullptr, attributes, share,
                                       disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (!NT_SUCCESS(status)) return std::unexpected(static_cast<DWORD>(RtlNtStatusToDosError(status)));
  return Handle(opened);
}

std::expected<DWORD, DWORD> attributesOf(HANDLE file) {
  FILE_ATTRIBUTE_TAG_INFO info = {};
  if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info)) {
    return std::unexpected(GetLastError());
  }
  return info.FileAttributes;
}

// The file system's name of the open directory, volume by its device name
// (every volume has one; not every volume has a drive letter).
std::expected<std::wstring, DWORD> nameOf(HANDLE directory) {
  std::wstring name = win32::finalPathOf(directory, FILE_NAME_NORMALIZED | VOLUME_NAME_NT);
  if (name.empty()) return std::unexpected(GetLastError());
  return name;
}

bool beneath(const std::wstring& inner, const std::wstring& root) {
  if (inner.size() < root.size()) return false;
  if (CompareStringOrdinal(inner.data(), static_cast<int>(root.size()), root.data(), static_cast<int>(root.size()),
                           TRUE) != CSTR_EQUAL) {
    return false;
  }
  return inner.size() == root.size() || root.ends_with(L'\\') || inner[root.size()] == L'\\';
}

// A name that may stand in a path beneath the root; a colon would name a
// stream of a file, or a drive.
bool plainName(const std::wstring& name) { return name.find(L':') == std::wstring::npos; }

// The directory at `relative` beneath the directory `root`, its missing
// names created when `create` is set. A link that leads outside the root
// (or a ".." or a full path) gives kLeadsOutside.
std::expected<Handle, WalkError> openBeneath(HANDLE root, const fs::path& relative, bool create) {
  if (relative.has_root_path()) return std::unexpected(WalkError{kLeadsOutside, relative});
  const auto rootName = nameOf(root);
  if (!rootName) return std::unexpected(WalkError{rootName.error(), {}});

  // Whether `directory` lies beneath the root, as an error number.
  auto check = [&](HANDLE directory) -> DWORD {
    const auto name = nameOf(directory);
    if (!name) return name.error();
    return beneath(*name, *rootName) ? 0 : kLeadsOutside;
  };

  Handle current;
  HANDLE directory = root;
  fs::path reached;
  // A link out is told of with the whole path, being about the way there;
  // anything else with the part reached.
  auto fail = [&](DWORD err) {
    return std::unexpected(WalkError{err, err == kLeadsOutside ? relative : reached});
  };
  for (const fs::path& part : relative) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return fail(kLeadsOutside);
    reached /= part;
    const std::wstring& name = part.native();
    if (!plainName(name)) return fail(ERROR_INVALID_NAME);

    // The name itself, link or not, then what a link leads to.
    const ULONG itself = FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT;
    auto next = openIn(directory, name, kWayAccess, kShareWay, FILE_OPEN, itself);
    if (!next && create && missing(next.error())) {
      if (const DWORD err = check(directory)) return fail(err);
      // Made meanwhile by someone else is as good.
      next = openIn(directory, name, kWayAccess, kShareWay, FILE_OPEN_IF, itself);
    }
    if (!next) return fail(next.error());
    const auto attributes = attributesOf(next->get());
    if (!attributes) return fail(attributes.error());
    if (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      next = openIn(directory, name, kWayAccess, kShareWay, FILE_OPEN, FILE_DIRECTORY_FILE);
      if (!next) return fail(next.error());
    }
    current = std::move(*next);
    directory = current.get();
  }
  // Checked at the end whatever was seen on the way: an emulation layer may
  // follow a link without showing it as one.
  if (!current) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), root, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      return std::unexpected(WalkError{GetLastError(), {}});
    }
    return Handle(copy);
  }
  if (const DWORD err = check(directory)) return fail(err);
  return current;
}

// Takes away the entry `name` in `parent` that is in the way of a new file:
// a file, a link of any kind (not what it leads to) or another name of a
// file; a real directory stays and gives kIsDirectory. Returns 0 or the
// error number.
DWORD removeEntry(HANDLE parent, const std::wstring& name) {
  auto entry = openIn(parent, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, FILE_OPEN,
                      FILE_OPEN_REPARSE_POINT);
  // Attributes may be refused where deleting is not (a name of a file
  // owned by someone else, in a directory of one's own).
  if (!entry && entry.error() == ERROR_ACCESS_DENIED) {
    entry = openIn(parent, name, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
  }
  if (!entry) return entry.error();
  // What was opened must be the entry in `parent` and not what a link there
  // leads to, which an emulation layer may open whatever is asked.
  const auto parentName = nameOf(parent);
  if (!parentName) return parentName.error();
  const auto entryName = nameOf(entry->get());
  if (!entryName) return entryName.error();
  const std::size_t last = entryName->rfind(L'\\');
  std::wstring_view directory = *parentName;
  if (directory.ends_with(L'\\')) directory.remove_suffix(1);
  if (last == std::wstring::npos || last != directory.size() ||
      CompareStringOrdinal(entryName->data(), static_cast<int>(last), directory.data(), static_cast<int>(last), TRUE) !=
          CSTR_EQUAL) {
    return kLeadsOutside;
  }
  const auto attributes = attributesOf(entry->get());
  if (!attributes) return attributes.error();
  if ((*attributes & FILE_ATTRIBUTE_DIRECTORY) && !(*attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return kIsDirectory;
  return win32::deleteOpenFile(entry->get());
}

}  // namespace

Result<ConfinedDirectory> ConfinedDirectory::open(const fs::path& root) {
  TRY(platform::createDirectories(root, 0755));
  // The root is trusted: a link to it is followed.
  HANDLE handle = CreateFileW(root.c_str(), kWayAccess, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(failure("open", root, {}, GetLastError()));
  return ConfinedDirectory(root, win32::handleNumber(handle));
}

ConfinedDirectory::ConfinedDirectory(ConfinedDirectory&& other) noexcept
    : root_(std::move(other.root_)), handle_(std::exchange(other.handle_, -1)) {}

ConfinedDirectory& ConfinedDirectory::operator=(ConfinedDirectory&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(win32::handleOf(handle_));
    root_ = std::move(other.root_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

ConfinedDirectory::~ConfinedDirectory() {
  if (handle_ != -1) CloseHandle(win32::handleOf(handle_));
}

// Directories here have no permission bits: a new one takes the inheritable
// entries of its parent's ACL, so `mode` has nothing to say.
Status ConfinedDirectory::createDirectories(const fs::path& relative, unsigned /*mode*/) {
  const fs::path rel = relative.lexically_normal();
  auto directory = openBeneath(win32::handleOf(handle_), rel, true);
  if (!directory) return std::unexpected(failure("mkdir", root_, directory.error().at, directory.error().code));
  return {};
}

Result<FileWriter> ConfinedDirectory::createFile(const fs::path& relative, unsigned mode) {
  const fs::path rel = relative.lexically_normal();
  const fs::path name = rel.filename();
  if (name.empty() || name == "." || name == "..") return std::unexpected(failure("open", root_, rel, kIsDirectory));
  if (!plainName(name.native())) return std::unexpected(failure("open", root_, rel, ERROR_INVALID_NAME));
  auto parent = openBeneath(win32::handleOf(handle_), rel.parent_path(), true);
  if (!parent) {
    const WalkError& err = parent.error();
    return std::unexpected(failure("open", root_, err.code == kLeadsOutside ? rel : err.at, err.code));
  }

  // Only a file made here and now is written: a link or a file with other
  // names (hard links) in the way is removed rather than written through.
  // Of the permission bits only the owner's write bit means anything here.
  const ULONG attributes = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  const ULONG options = FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT;
  auto create = [&] {
    return openIn(parent->get(), name.native(), FILE_GENERIC_WRITE, kShareAll, FILE_CREATE, options, attributes);
  };
  auto file = create();
  if (!file && file.error() == ERROR_ALREADY_EXISTS) {
    const DWORD err = removeEntry(parent->get(), name.native());
    if (err != 0) return std::unexpected(failure("open", root_, rel, err));
    file = create();
  }
  if (!file) return std::unexpected(failure("open", root_, rel, file.error()));
  return FileWriter(root_ / rel, win32::handleNumber(file->release()));
}

}  // namespace rix::platform
