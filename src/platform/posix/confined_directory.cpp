/*
 * Holds a directory open by descriptor and creates directories and files below it without letting
 * a lookup resolve outside it. Every lookup goes through openDirectoryBeneath, which calls openat2
 * confined to the root. Once the kernel reports that it has no openat2, it switches, for the whole
 * process, to a walk that follows no link. New entries are then made relative to a parent
 * descriptor opened that way, and failure turns the -errno results into path errors.
 */
#include "platform/confined_directory.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/directories.h"
#include "platform/os_error.h"
#include "platform/posix/confined_walk.h"
#include "platform/posix/fd.h"

namespace rix::platform {
namespace {

namespace fs = std::filesystem;

using posix::Fd;

// Set on the first ENOSYS and shared by all threads; relaxed order is enough, since a stale false
// only costs one more failing call.
std::atomic<bool> noOpenat2{false};

// The directory at `relative` beneath `root`, or -errno. Links are followed
// while they stay beneath the root; one that leaves it (an absolute target,
// a ".." out of it) gives EXDEV.
int openDirectoryBeneath(int root, const fs::path& relative) {
  // An empty path names the root; a duplicate is returned so the caller can close it like any
  // other result.
  if (relative.empty()) {
    const int copy = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    return copy >= 0 ? copy : -errno;
  }
  if (!noOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // EINTR and EAGAIN are retried up to 16 times; when every attempt fails that way, -EAGAIN is
    // returned below rather than falling back to the walk.
    for (int attempt = 0; attempt < 16; ++attempt) {
      const long fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      // EAGAIN: a rename elsewhere raced with the lookup.
      if (errno == EINTR || errno == EAGAIN) continue;
      if (errno != ENOSYS) return -errno;
      noOpenat2.store(true, std::memory_order_relaxed);
      break;
    }
    if (!noOpenat2.load(std::memory_order_relaxed)) return -EAGAIN;
  }
  return internal::openDirectoryByWalk(root, relative.c_str());
}

}  // namespace

namespace internal {

// Each name is opened relative to the previous one with O_NOFOLLOW, so a link gives a descriptor
// of the link itself, which fstat then rejects with ELOOP. For "a/b", the root opens a and a opens
// b; moving into current closes the previous step's descriptor.
int openDirectoryByWalk(int root, const char* relative) {
  Fd current;
  int dir = root;
  for (const fs::path& name : fs::path(relative)) {
    if (name.empty() || name == ".") continue;
    // ".." and a root would leave the root by name; openat2 refuses both.
    if (name == ".." || name.has_root_directory()) return -EXDEV;
    Fd next(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return -errno;
    struct stat st = {};
    if (::fstat(next.get(), &st) != 0) return -errno;
    if (S_ISLNK(st.st_mode)) return -ELOOP;
    if (!S_ISDIR(st.st_mode)) return -ENOTDIR;
    current = std::move(next);
    dir = current.get();
  }
  // current is still empty when every name was "." or empty, so the root is duplicated instead.
  if (current.get() >= 0) return current.release();
  const int copy = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
  return copy >= 0 ? copy : -errno;
}

}  // namespace internal

namespace {

// err is a positive errno. EXDEV, which both lookups give for an escape, gets its own message;
// other codes go to pathError with root and relative joined.
Error failure(std::string_view op, const fs::path& root, const fs::path& relative, int err) {
  const fs::path full = root / relative;
  if (err == EXDEV) {
    return Error(fmt::format("{} {}: a symbolic link on the way leads outside {}", op, full.string(), root.string()),
                 common::errors::Kind::AccessDenied, 5);
  }
  return pathError(op, full, std::error_code(err, std::system_category()));
}

}  // namespace

// The root itself is made and opened by ordinary path calls, so links in its own path are
// followed; only what lies below it is confined.
Result<ConfinedDirectory> ConfinedDirectory::open(const fs::path& root) {
  TRY(platform::createDirectories(root, 0755));
  const int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(pathError("open", root, lastError()));
  return ConfinedDirectory(root, fd);
}

ConfinedDirectory::ConfinedDirectory(ConfinedDirectory&& other) noexcept
    : root_(std::move(other.root_)), handle_(std::exchange(other.handle_, -1)) {}

ConfinedDirectory& ConfinedDirectory::operator=(ConfinedDirectory&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    root_ = std::move(other.root_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

ConfinedDirectory::~ConfinedDirectory() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

// The whole path is tried first, and only ENOENT goes on. Each prefix is then looked up, made with
// mkdirat in the parent when missing, and looked up again. For "a/b/c" with only a present, b gets
// 0755 and c gets mode. EEXIST is accepted, since another process may make the name in between.
Status ConfinedDirectory::createDirectories(const fs::path& relative, unsigned mode) {
  const int root = static_cast<int>(handle_);
  const fs::path rel = relative.lexically_normal();
  {
    Fd existing(openDirectoryBeneath(root, rel));
    if (existing.get() >= 0) return {};
    if (existing.get() != -ENOENT) return std::unexpected(failure("mkdir", root_, rel, -existing.get()));
  }
  // Each name is made inside its parent as opened beneath the root, so the
  // new directory lands where the lookup said, whatever links there are.
  Fd parent(openDirectoryBeneath(root, {}));
  fs::path prefix;
  for (auto it = rel.begin(); it != rel.end(); ++it) {
    const fs::path& name = *it;
    if (name.empty() || name == ".") continue;
    prefix /= name;
    Fd current(openDirectoryBeneath(root, prefix));
    if (current.get() == -ENOENT) {
      const bool last = std::next(it) == rel.end();
      if (::mkdirat(parent.get(), name.c_str(), static_cast<mode_t>(last ? mode : 0755)) != 0 && errno != EEXIST) {
        return std::unexpected(failure("mkdir", root_, prefix, errno));
      }
      current = Fd(openDirectoryBeneath(root, prefix));
    }
    if (current.get() < 0) return std::unexpected(failure("mkdir", root_, prefix, -current.get()));
    parent = std::move(current);
  }
  return {};
}

// The path must end in a file name: a trailing separator, "." or ".." gives EISDIR. A missing
// parent is made with mode 0755 before the file is created.
Result<FileWriter> ConfinedDirectory::createFile(const fs::path& relative, unsigned mode) {
  const int root = static_cast<int>(handle_);
  const fs::path rel = relative.lexically_normal();
  const fs::path name = rel.filename();
  if (name.empty() || name == "." || name == "..") return std::unexpected(failure("open", root_, rel, EISDIR));
  const fs::path parentRel = rel.parent_path();
  Fd parent(openDirectoryBeneath(root, parentRel));
  if (parent.get() == -ENOENT) {
    TRY(createDirectories(parentRel, 0755));
    parent = Fd(openDirectoryBeneath(root, parentRel));
  }
  if (parent.get() < 0) return std::unexpected(failure("open", root_, rel, -parent.get()));

  // Only a file made here and now is written: a link or a file with other
  // names (hard links) in the way is removed rather than written through.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(parent.get(), name.c_str(), flags, static_cast<mode_t>(mode));
  // The entry in the way is unlinked and creation is tried once more. unlinkat fails on a
  // directory, and a name made again between the two calls makes the second openat fail with that
  // error.
  if (fd < 0 && errno == EEXIST) {
    if (::unlinkat(parent.get(), name.c_str(), 0) != 0) return std::unexpected(failure("open", root_, rel, errno));
    fd = ::openat(parent.get(), name.c_str(), flags, static_cast<mode_t>(mode));
  }
  if (fd < 0) return std::unexpected(failure("open", root_, rel, errno));
  return FileWriter(root_ / rel, fd);
}

}  // namespace rix::platform
