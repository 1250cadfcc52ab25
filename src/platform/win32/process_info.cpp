#include "platform/process_info.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cwchar>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/os_error.h"
#include "platform/win32/file_handle.h"
#include "platform/win32/wide.h"

namespace rix::platform {
namespace {

using win32::Handle;

// A failure about process `pid`, worded by the system unless `reason`
// words it.
Error processError(ProcessId pid, DWORD code, std::string reason = {}) {
  if (reason.empty()) reason = win32::error(code).message();
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return systemError(fmt::format("process {}: {}", pid, reason), win32::error(code));
}

// The snapshot's entry for process `pid`; nothing when it has none, or the
// error that kept the snapshot from being taken or read.
Result<std::optional<PROCESSENTRY32W>> findProcess(ProcessId pid) {
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return std::unexpected(processError(pid, GetLastError()));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == pid) return entry;
  }
  if (const DWORD failure = GetLastError(); failure != ERROR_NO_MORE_FILES) {
    return std::unexpected(processError(pid, failure));
  }
  return std::nullopt;
}

// When `process` was created; nothing when it cannot be asked.
std::optional<ULONGLONG> creationTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

ProcessId parentProcessId() {
  const DWORD self = GetCurrentProcessId();
  Result<std::optional<PROCESSENTRY32W>> entry = findProcess(self);
  if (!entry || !*entry) return 0;
  const DWORD parent = (*entry)->th32ParentProcessID;
  if (parent == 0) return 0;
  // The entry keeps the ID of a parent that has ended, and the system may
  // have given that ID to a later process since: one created after this
  // one did not start it.
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent));
  if (process) {
    const std::optional<ULONGLONG> parentStart = creationTime(process.get());
    const std::optional<ULONGLONG> ownStart = creationTime(GetCurrentProcess());
    if (parentStart && ownStart && *parentStart > *ownStart) return 0;
  }
  return parent;
}

Result<std::string> processImageName(ProcessId pid) {
  ASSIGN_OR_RETURN(std::optional<PROCESSENTRY32W> entry, findProcess(pid));
  if (!entry) return std::unexpected(processError(pid, ERROR_FILE_NOT_FOUND, "no such process"));
  // The name fills the array up to its first NUL, or all of it.
  const wchar_t* name = entry->szExeFile;
  return win32::narrow(std::wstring_view(name, wcsnlen(name, MAX_PATH)));
}

}  // namespace rix::platform
