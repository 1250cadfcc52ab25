#include "platform/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace rix::platform {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kEpochDifference = 11644473600ULL;

Result<struct stat> statFile(const std::filesystem::path& path) {
  struct stat st = {};
  int rc;
  do {
    rc = ::stat(path.c_str(), &st);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return std::unexpected(pathError("stat", path, lastError()));
  return st;
}

std::uint64_t fileTime(const struct timespec& ts) {
  // Times before 1601 do not exist for Windows; they read as 0.
  const auto seconds = static_cast<std::int64_t>(ts.tv_sec) + static_cast<std::int64_t>(kEpochDifference);
  if (seconds < 0) return 0;
  return static_cast<std::uint64_t>(seconds) * 10'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec) / 100;
}

// A device number wider than 32 bits is folded into 32, as a volume serial
// number has no more.
std::uint32_t volumeSerialOf(dev_t device) {
  const auto d = static_cast<std::uint64_t>(device);
  return static_cast<std::uint32_t>(d ^ (d >> 32));
}

}  // namespace

Result<FileTimes> fileTimes(const std::filesystem::path& path) {
  ASSIGN_OR_RETURN(struct stat st, statFile(path));
  return FileTimes{static_cast<std::uint64_t>(st.st_size), fileTime(st.st_mtim)};
}

Result<FileIdentity> fileIdentity(const std::filesystem::path& path) {
  // Opened without reading rights, like a handle for attributes only.
  int fd;
  do {
    fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(pathError("open", path, lastError()));
  struct stat st = {};
  const int rc = ::fstat(fd, &st);
  const std::error_code ec = rc == 0 ? std::error_code() : lastError();
  ::close(fd);
  if (rc != 0) return std::unexpected(pathError("stat", path, ec));
  const std::uint64_t change = static_cast<std::uint64_t>(st.st_ctim.tv_sec) * 1'000'000'000ULL +
                               static_cast<std::uint64_t>(st.st_ctim.tv_nsec);
  return FileIdentity{volumeSerialOf(st.st_dev), static_cast<std::uint64_t>(st.st_ino), change};
}

}  // namespace rix::platform
