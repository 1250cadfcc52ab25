#include "platform/write_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <utility>

#include <fmt/format.h>

#include "platform/posix/file_error.h"

namespace rix::platform {
namespace {

namespace fs = std::filesystem;
using posix::fileError;

fs::path directoryOf(const fs::path& target) {
  fs::path dir = target.parent_path();
  return dir.empty() ? fs::path(".") : dir;
}

// A hidden name beside the target that no other writer picks.
fs::path temporaryName(const fs::path& target) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  return directoryOf(target) / fmt::format(".{}.{:016x}.tmp", target.filename().string(), random());
}

// The target itself, or the file a symbolic link there finally names.
fs::path followLinks(const fs::path& target) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(target, ec))) return target;
  fs::path resolved = fs::weakly_canonical(target, ec);
  return ec ? target : resolved;
}

bool tmpfileUnsupported(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

}  // namespace

Result<PendingFile> PendingFile::create(const fs::path& requested) {
  fs::path target = followLinks(requested);
  int fd;
  do {
    fd = ::open(directoryOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return PendingFile(target, fd, {});
  if (!tmpfileUnsupported(errno)) return std::unexpected(fileError("open", target, errno));

  // No unnamed files here: a hidden name, created afresh (so the umask
  // applies as to any new file).
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path temporary = temporaryName(target);
    do {
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return PendingFile(target, fd, temporary);
    if (errno != EEXIST) return std::unexpected(fileError("open", target, errno));
  }
  return std::unexpected(fileError("open", target, EEXIST));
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
  if (handle_ >= 0) ::close(handle_);
  handle_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

Status PendingFile::write(std::string_view data) {
  if (handle_ < 0 || failed_) return std::unexpected(fileError("write", target_, EBADF));
  // Pieces of at most 256 KiB: a single huge write makes the kernel back
  // the file with 2 MiB page-cache blocks, which a busy machine is slow to
  // hand out; pieces of this size are filled from memory just freed, as a
  // transfer's own writes are.
  constexpr std::size_t kPiece = 256 * 1024;
  while (!data.empty()) {
    ssize_t n = ::write(handle_, data.data(), std::min(data.size(), kPiece));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      failed_ = true;
      discard();
      return std::unexpected(fileError("write", target_, err));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status PendingFile::commit() {
  if (handle_ < 0 || failed_) return std::unexpected(fileError("write", target_, EBADF));
  auto fail = [this](std::string_view op, int err) -> Status {
    failed_ = true;
    discard();
    return std::unexpected(fileError(op, target_, err));
  };

  struct stat previous = {};
  if (::stat(target_.c_str(), &previous) == 0 && S_ISREG(previous.st_mode) &&
      ::fchmod(handle_, previous.st_mode & 07777) != 0) {
    return fail("chmod", errno);
  }

  if (temporary_.empty()) {
    // An unnamed file gets a hidden name first: linking cannot replace.
    std::string self = fmt::format("/proc/self/fd/{}", handle_);
    for (int attempt = 0;; ++attempt) {
      fs::path temporary = temporaryName(target_);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temporary_ = temporary;
        break;
      }
      if (errno != EEXIST || attempt == 15) return fail("write", errno);
    }
  }

  // Late write errors (a full disk on some file systems) show at close.
  int fd = std::exchange(handle_, -1);
  if (::close(fd) != 0 && errno != EINTR) return fail("write", errno);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail("rename", errno);
  temporary_.clear();
  return {};
}

Status ReplaceFile(const fs::path& target, std::string_view content) {
  ASSIGN_OR_RETURN(PendingFile file, PendingFile::create(target));
  TRY(file.write(content));
  return file.commit();
}

}  // namespace rix::platform
