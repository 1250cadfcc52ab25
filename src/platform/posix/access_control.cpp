// Access lists as mode bits and POSIX ACLs.
//
// An access list becomes three permission classes: the owner takes the
// entry of the account the tool runs as (which owns what it manages), or
// CREATOR OWNER's when there is none; group and others take Authenticated
// Users and Users. SYSTEM and Administrators need nothing: root passes every
// permission check here. Write rights that only change the access list
// itself (WRITE_DAC, WRITE_OWNER) map to nothing, since the owner may always
// chmod, so a locked directory stays unlockable by its owner.
#include "platform/access_control.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/os_error.h"
#include "platform/posix/acl_handle.h"

namespace rix::platform {

namespace {

using namespace access;

constexpr std::uint32_t kReadRights = kGenericRead | kGenericAll | kFileReadData;
constexpr std::uint32_t kWriteRights = kGenericWrite | kGenericAll | kFileWriteData | kFileAppendData | kFileDeleteChild;
constexpr std::uint32_t kExecuteRights = kGenericExecute | kGenericAll | kFileExecute;

// rwx of one permission class, 0 to 7.
mode_t classBits(std::uint32_t mask) {
  mode_t bits = 0;
  if ((mask & kReadRights) != 0) bits |= 4;
  if ((mask & kWriteRights) != 0) bits |= 2;
  if ((mask & kExecuteRights) != 0) bits |= 1;
  return bits;
}

mode_t modeOf(std::span<const AccessEntry> entries) {
  std::uint32_t user = 0, creatorOwner = 0, everyone = 0;
  bool hasUser = false;
  for (const AccessEntry& e : entries) {
    switch (e.trustee) {
      case Principal::User:
        user |= e.mask;
        hasUser = true;
        break;
      case Principal::CreatorOwner:
        creatorOwner |= e.mask;
        break;
      case Principal::AuthenticatedUsers:
      case Principal::Users:
        everyone |= e.mask;
        break;
      case Principal::System:
      case Principal::Administrators:
        break;
    }
  }
  const mode_t others = classBits(everyone);
  return (classBits(hasUser ? user : creatorOwner) << 6) | (others << 3) | others;
}

Error errnoError(std::string_view op, const std::filesystem::path& path) { return pathError(op, path, lastError()); }

bool unsupported(int err) { return err == ENOTSUP || err == ENOSYS; }

// Whether an entry of the ACL gives write to anyone but the owner. Entries
// that are masked off still count: they take effect as soon as the mask
// widens.
bool aclGrantsOthersWrite(acl_t acl, uid_t owner) {
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    acl_permset_t perms;
    if (acl_get_tag_type(entry, &tag) != 0 || acl_get_permset(entry, &perms) != 0) continue;
    if (tag == ACL_USER_OBJ || tag == ACL_MASK || acl_get_perm(perms, ACL_WRITE) != 1) continue;
    if (tag == ACL_USER) {
      auto* uid = static_cast<uid_t*>(acl_get_qualifier(entry));
      const bool isOwner = uid != nullptr && *uid == owner;
      acl_free(uid);
      if (isOwner) continue;
    }
    return true;
  }
  return false;
}

}  // namespace

Result<UserId> currentUser() { return UserId{std::to_string(::geteuid())}; }

Result<bool> othersMayWrite(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(errnoError("stat", path));
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return true;
  const acl_type_t lists[] = {ACL_TYPE_ACCESS, ACL_TYPE_DEFAULT};
  for (acl_type_t type : lists) {
    if (type == ACL_TYPE_DEFAULT && !S_ISDIR(st.st_mode)) break;
    posix::AclHandle acl(acl_get_file(path.c_str(), type));
    if (!acl) {
      if (unsupported(errno)) return false;
      return std::unexpected(errnoError("read access list of", path));
    }
    if (aclGrantsOthersWrite(acl.get(), st.st_uid)) return true;
  }
  return false;
}

Status setProtectedAccess(const std::filesystem::path& path, std::span<const AccessEntry> entries) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(errnoError("stat", path));
  const mode_t mode = modeOf(entries);
  // chmod also clears set-user-ID, set-group-ID and sticky bits.
  if (::chmod(path.c_str(), mode) != 0) return std::unexpected(errnoError("chmod", path));
  // An ACL of the three classes alone drops every named entry.
  posix::AclHandle minimal(acl_from_mode(mode));
  if (!minimal) return std::unexpected(errnoError("build access list for", path));
  if (acl_set_file(path.c_str(), ACL_TYPE_ACCESS, minimal.get()) != 0 && !unsupported(errno)) {
    return std::unexpected(errnoError("set access list of", path));
  }
  if (S_ISDIR(st.st_mode) && acl_delete_def_file(path.c_str()) != 0 && !unsupported(errno)) {
    return std::unexpected(errnoError("remove inherited access list of", path));
  }
  return {};
}

// File browsers here hide names that begin with "."; the directories the
// tool hides have such a name or sit below one, so only the lookup is left.
Status hideDirectory(const std::filesystem::path& directory) {
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0) return std::unexpected(errnoError("stat", directory));
  return {};
}

}  // namespace rix::platform
