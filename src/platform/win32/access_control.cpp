// Access lists as Windows DACLs: entries become explicit grants to SIDs,
// applied as a protected DACL so nothing is inherited from the parent.
#include "platform/access_control.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "platform/os_error.h"
#include "platform/win32/file_handle.h"
#include "platform/win32/wide.h"

namespace rix::platform {

namespace {

using namespace access;

// Rights that let a principal change a directory, its entries or its
// access: GENERIC_WRITE, GENERIC_ALL, WRITE_OWNER, WRITE_DAC, DELETE,
// FILE_WRITE_ATTRIBUTES, FILE_DELETE_CHILD, FILE_WRITE_EA,
// FILE_APPEND_DATA and FILE_WRITE_DATA.
constexpr std::uint32_t kWriteBits = kGenericWrite | kGenericAll | kWriteOwner | kWriteDac | kDelete |
                                     kFileWriteAttributes | kFileDeleteChild | kFileWriteEa | kFileAppendData |
                                     kFileWriteData;
static_assert(kWriteBits == 0x500D0156);

// Every ACE that names a trustee keeps its SID after the header and the mask.
constexpr std::size_t kAceSidOffset = sizeof(ACE_HEADER) + sizeof(ACCESS_MASK);

struct LocalFreeDeleter {
  void operator()(void* p) const { LocalFree(p); }
};
template <typename T>
using LocalPtr = std::unique_ptr<T, LocalFreeDeleter>;

using SidBuffer = std::array<BYTE, SECURITY_MAX_SID_SIZE>;

// The one place this file turns a Win32 error number into an error: about
// `path` when one is given, otherwise about the call alone.
Error win32Error(std::string_view op, DWORD code, const std::filesystem::path& path = {}) {
  const std::error_code ec = win32::error(code);
  if (!path.empty()) return pathError(op, path, ec);
  return systemError(fmt::format("{}: {}", op, ec.message()), ec);
}

Status wellKnownSid(WELL_KNOWN_SID_TYPE type, SidBuffer& sid) {
  DWORD size = static_cast<DWORD>(sid.size());
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) {
    return std::unexpected(win32Error("CreateWellKnownSid", GetLastError()));
  }
  return {};
}

Status userSid(const UserId& user, SidBuffer& sid) {
  PSID raw = nullptr;
  if (!ConvertStringSidToSidW(win32::widen(user.value).c_str(), &raw)) {
    return std::unexpected(win32Error(fmt::format("ConvertStringSidToSid {}", user.value), GetLastError()));
  }
  const LocalPtr<void> owned(raw);
  if (!CopySid(static_cast<DWORD>(sid.size()), sid.data(), raw)) {
    return std::unexpected(win32Error("CopySid", GetLastError()));
  }
  return {};
}

Status sidOf(const AccessEntry& entry, SidBuffer& sid) {
  switch (entry.trustee) {
    case Principal::System:
      return wellKnownSid(WinLocalSystemSid, sid);
    case Principal::Administrators:
      return wellKnownSid(WinBuiltinAdministratorsSid, sid);
    case Principal::AuthenticatedUsers:
      return wellKnownSid(WinAuthenticatedUserSid, sid);
    case Principal::Users:
      return wellKnownSid(WinBuiltinUsersSid, sid);
    case Principal::CreatorOwner:
      return wellKnownSid(WinCreatorOwnerSid, sid);
    case Principal::User:
      return userSid(entry.user, sid);
  }
  return std::unexpected(Error("unknown principal", common::errors::Kind::InvalidArgument));
}

TRUSTEE_TYPE trusteeTypeOf(Principal principal) {
  return principal == Principal::User || principal == Principal::CreatorOwner ? TRUSTEE_IS_USER
                                                                              : TRUSTEE_IS_WELL_KNOWN_GROUP;
}

// The SID an ACE names, or null when the ACE holds no well-formed SID at
// that place.
PSID aceSid(const ACE_HEADER* ace) {
  const std::size_t size = ace->AceSize;
  if (size < kAceSidOffset + sizeof(SID)) return nullptr;
  auto* sid = reinterpret_cast<SID*>(reinterpret_cast<BYTE*>(const_cast<ACE_HEADER*>(ace)) + kAceSidOffset);
  if (kAceSidOffset + GetSidLengthRequired(sid->SubAuthorityCount) > size || !IsValidSid(sid)) return nullptr;
  return sid;
}

}  // namespace

Result<UserId> currentUser() {
  HANDLE rawToken = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) {
    return std::unexpected(win32Error("OpenProcessToken", GetLastError()));
  }
  const win32::Handle token(rawToken);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return std::unexpected(win32Error("GetTokenInformation", GetLastError()));
  // TOKEN_USER holds pointers into the buffer, which must be aligned for them.
  std::vector<std::uintptr_t> buffer((size + sizeof(std::uintptr_t) - 1) / sizeof(std::uintptr_t));
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return std::unexpected(win32Error("GetTokenInformation", GetLastError()));
  }
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(user->User.Sid, &text)) {
    return std::unexpected(win32Error("ConvertSidToStringSid", GetLastError()));
  }
  const LocalPtr<wchar_t> owned(text);
  return UserId{win32::narrow(text)};
}

Result<bool> othersMayWrite(const std::filesystem::path& path) {
  PSECURITY_DESCRIPTOR rawDescriptor = nullptr;
  const DWORD rc = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                         nullptr, nullptr, &rawDescriptor);
  if (rc != ERROR_SUCCESS) return std::unexpected(win32Error("read access list of", rc, path));
  const LocalPtr<void> descriptor(rawDescriptor);

  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted)) {
    return std::unexpected(win32Error("read access list of", GetLastError(), path));
  }
  // No DACL, or a null one, lets everyone do everything.
  if (!present || dacl == nullptr) return true;

  SidBuffer authenticatedUsers{};
  SidBuffer users{};
  TRY(wellKnownSid(WinAuthenticatedUserSid, authenticatedUsers));
  TRY(wellKnownSid(WinBuiltinUsersSid, users));
  // Deny and inherit-only entries count too: the question is whether the
  // list mentions write rights for these groups at all.
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    PSID sid = aceSid(header);
    if (sid == nullptr) continue;
    ACCESS_MASK mask = 0;
    std::memcpy(&mask, static_cast<const BYTE*>(ace) + sizeof(ACE_HEADER), sizeof mask);
    if ((mask & kWriteBits) != 0 && (EqualSid(sid, authenticatedUsers.data()) || EqualSid(sid, users.data()))) {
      return true;
    }
  }
  return false;
}

Status setProtectedAccess(const std::filesystem::path& path, std::span<const AccessEntry> entries) {
  // Sized once: the grants below point into it.
  std::vector<SidBuffer> sids(entries.size());
  std::vector<EXPLICIT_ACCESS_W> grants(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    TRY(sidOf(entries[i], sids[i]));
    EXPLICIT_ACCESS_W& grant = grants[i];
    grant.grfAccessPermissions = entries[i].mask;
    grant.grfAccessMode = GRANT_ACCESS;
    grant.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    grant.Trustee.pMultipleTrustee = nullptr;
    grant.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
    grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    grant.Trustee.TrusteeType = trusteeTypeOf(entries[i].trustee);
    grant.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sids[i].data());
  }

  // Without a previous list the new one holds exactly these grants.
  PACL rawAcl = nullptr;
  DWORD rc = SetEntriesInAclW(static_cast<ULONG>(grants.size()), grants.data(), nullptr, &rawAcl);
  if (rc != ERROR_SUCCESS) return std::unexpected(win32Error("build access list for", rc, path));
  const LocalPtr<ACL> acl(rawAcl);

  // Owner, group and audit list stay as they are.
  std::wstring name = path.native();
  rc = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                             acl.get(), nullptr);
  if (rc != ERROR_SUCCESS) return std::unexpected(win32Error("set access list of", rc, path));
  return {};
}

Status hideDirectory(const std::filesystem::path& directory) {
  // The attributes are replaced, not added to: hidden and directory only.
  if (!SetFileAttributesW(directory.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY)) {
    return std::unexpected(win32Error("hide", GetLastError(), directory));
  }
  return {};
}

}  // namespace rix::platform
