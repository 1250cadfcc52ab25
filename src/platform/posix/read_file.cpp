/*
 * Reads a file through a POSIX descriptor. `open` and `read` retry while interrupted by a signal
 * (EINTR) and turn other failures into errors that name the path. The move operations hand the
 * descriptor over and leave -1 behind, so only one object closes it. `read` returns the byte count
 * of a single `read` call.
 */
#include "platform/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "platform/memory.h"
#include "platform/posix/file_error.h"

namespace rix::platform {
namespace {
using posix::fileError;
}  // namespace

Result<FileReader> FileReader::open(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(fileError("open", path, errno));
  return FileReader(path, fd);
}

FileReader::FileReader(FileReader&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(handle_);
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FileReader::~FileReader() {
  if (handle_ >= 0) ::close(handle_);
}

// Returns 0 when fstat fails or the descriptor is not a regular file, such as a pipe or device, so
// the result is only a hint.
uint64_t FileReader::sizeHint() const {
  struct stat st = {};
  if (::fstat(handle_, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

Result<size_t> FileReader::read(std::span<char> buffer) {
  ssize_t n;
  do {
    n = ::read(handle_, buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::unexpected(fileError("read", path_, errno));
  return static_cast<size_t>(n);
}

}  // namespace rix::platform
