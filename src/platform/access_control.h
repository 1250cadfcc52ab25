// Who may change the directories and files the manager runs code from.
//
// Access is stated in Windows terms on every system: entries grant an access
// mask to a principal, and the access list of a path can be replaced by a
// fixed list that inherits nothing from the parent. Each implementation
// applies such a list with its own facilities.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "common/errors/errors.h"

namespace rix::platform {

// Access mask bits (generic, standard and file rights).
namespace access {
inline constexpr std::uint32_t kGenericRead = 0x80000000;
inline constexpr std::uint32_t kGenericWrite = 0x40000000;
inline constexpr std::uint32_t kGenericExecute = 0x20000000;
inline constexpr std::uint32_t kGenericAll = 0x10000000;
inline constexpr std::uint32_t kSynchronize = 0x00100000;
inline constexpr std::uint32_t kWriteOwner = 0x00080000;
inline constexpr std::uint32_t kWriteDac = 0x00040000;
inline constexpr std::uint32_t kReadControl = 0x00020000;
inline constexpr std::uint32_t kDelete = 0x00010000;
inline constexpr std::uint32_t kFileWriteAttributes = 0x00000100;
inline constexpr std::uint32_t kFileReadAttributes = 0x00000080;
inline constexpr std::uint32_t kFileDeleteChild = 0x00000040;
inline constexpr std::uint32_t kFileExecute = 0x00000020;
inline constexpr std::uint32_t kFileWriteEa = 0x00000010;
inline constexpr std::uint32_t kFileReadEa = 0x00000008;
inline constexpr std::uint32_t kFileAppendData = 0x00000004;  // FILE_ADD_SUBDIRECTORY on a directory
inline constexpr std::uint32_t kFileWriteData = 0x00000002;   // FILE_ADD_FILE on a directory
inline constexpr std::uint32_t kFileReadData = 0x00000001;
}  // namespace access

// The principals access entries name. The groups are the same on every
// system; User is one account, named by its UserId.
enum class Principal {
  System,
  Administrators,
  AuthenticatedUsers,
  Users,
  CreatorOwner,  // whoever creates a file or directory below
  User,
};

// A user account as the system names it: a SID on Windows, a user ID here.
struct UserId {
  std::string value;
  bool operator==(const UserId&) const = default;
};

// Grants `mask` to `trustee`; files and subdirectories below inherit it.
struct AccessEntry {
  Principal trustee = Principal::System;
  std::uint32_t mask = 0;
  UserId user;  // the account, for Principal::User only
  bool operator==(const AccessEntry&) const = default;
};

// The account the process runs as.
[[nodiscard]] Result<UserId> currentUser();

// Whether the access list of `path` lets ordinary users other than its owner
// write there, counting entries that only future files and subdirectories
// inherit. An error when the path or its access list cannot be read.
[[nodiscard]] Result<bool> othersMayWrite(const std::filesystem::path& path);

// Replaces the access list of `path` by exactly `entries`, inheriting
// nothing from the parent; the owner stays. NotFound for a missing path,
// AccessDenied when the process may not change its access.
[[nodiscard]] Status setProtectedAccess(const std::filesystem::path& path, std::span<const AccessEntry> entries);

// Marks an existing directory hidden from casual browsing (the hidden
// attribute on Windows). NotFound when it does not exist, AccessDenied when
// its attributes may not be changed.
[[nodiscard]] Status hideDirectory(const std::filesystem::path& directory);

}  // namespace rix::platform
