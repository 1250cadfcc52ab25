/*
 * Builds the explicit access lists that dacl.cpp applies: a fixed four-entry list for hardened
 * directories, and five-entry lists for the shim directory and proxy executable that add the
 * current user. SYSTEM and Administrators get kGenericAll in every list. The owner-side masks of
 * the locked lists keep kWriteDac, so the owner can later switch to the unlocked list without
 * elevation. Write rights are added only when `unlock` is true.
 */
#include "common/fs/access_entries.h"

namespace rix::common::fs::internal {

namespace {

using platform::AccessEntry;
using platform::Principal;
using namespace platform::access;

constexpr std::uint32_t kReadExecute = kGenericRead | kGenericExecute;
// Read and execute of one file: SYNCHRONIZE, READ_CONTROL, FILE_READ_DATA,
// FILE_READ_EA, FILE_EXECUTE, FILE_READ_ATTRIBUTES.
constexpr std::uint32_t kFileReadExecute =
    kSynchronize | kReadControl | kFileReadData | kFileReadEa | kFileExecute | kFileReadAttributes;
// What reshim needs in the shim directory: add, replace and remove shims.
constexpr std::uint32_t kShimWrite = kDelete | kFileWriteAttributes | kFileDeleteChild | kFileWriteEa |
                                     kFileAppendData | kFileWriteData;
// What an upgrade needs on the proxy executable: rewrite or replace it.
constexpr std::uint32_t kProxyWrite =
    kFileWriteData | kFileAppendData | kFileWriteEa | kFileWriteAttributes | kDelete;

// Shared shape of the shim and proxy lists. The first two entries are fixed and only the last
// entry carries a user id. The returned order is the order in which entries are listed here.
std::vector<AccessEntry> withOwner(std::uint32_t everyone, std::uint32_t creatorOwner, std::uint32_t user,
                                   platform::UserId id) {
  return {
      {Principal::System, kGenericAll, {}},
      {Principal::Administrators, kGenericAll, {}},
      {Principal::AuthenticatedUsers, everyone, {}},
      {Principal::CreatorOwner, creatorOwner, {}},
      {Principal::User, user, std::move(id)},
  };
}

}  // namespace

std::vector<AccessEntry> hardenedExplicitAccess() {
  return {
      {Principal::System, kGenericAll, {}},
      {Principal::Administrators, kGenericAll, {}},
      {Principal::AuthenticatedUsers, kReadExecute, {}},
      {Principal::CreatorOwner, kGenericAll, {}},
  };
}

Result<std::vector<AccessEntry>> shimDirectoryExplicitAccess(bool unlock) {
  // The current user is looked up on every call; if that lookup fails, its error is returned
  // before any list is built.
  ASSIGN_OR_RETURN(platform::UserId user, platform::currentUser());
  if (unlock) {
    // Unlocked, CREATOR OWNER gets full rights plus kWriteDac and kShimWrite, while the named user
    // gets read, execute, kWriteDac and kShimWrite but not kGenericAll.
    return withOwner(kReadExecute, kGenericAll | kWriteDac | kShimWrite, kReadExecute | kWriteDac | kShimWrite,
                     std::move(user));
  }
  return withOwner(kReadExecute, kReadExecute | kWriteDac, kReadExecute | kWriteDac, std::move(user));
}

Result<std::vector<AccessEntry>> proxyExecutableExplicitAccess(bool unlock) {
  ASSIGN_OR_RETURN(platform::UserId user, platform::currentUser());
  // CREATOR OWNER and the user share one mask: locked, it is file read and execute plus kWriteDac,
  // so the owner can run and re-grant the proxy but not rewrite it.
  const std::uint32_t owner = kFileReadExecute | kWriteDac | (unlock ? kProxyWrite : 0);
  return withOwner(kFileReadExecute, owner, owner, std::move(user));
}

}  // namespace rix::common::fs::internal
