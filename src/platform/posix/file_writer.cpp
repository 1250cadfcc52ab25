/*
 * FileWriter owns a POSIX descriptor for a file opened write-only, created when missing and
 * truncated when present. create opens it, write sends a whole span, and close or the destructor
 * releases it. A move hands the descriptor over and leaves -1 in the source, and every release
 * checks for -1, so a descriptor is closed at most once.
 */
#include "platform/write_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/os_error.h"

namespace rix::platform {

Result<FileWriter> FileWriter::create(const std::filesystem::path& path, unsigned mode) {
  int fd;
  do {
    // The open is retried while a signal interrupts it; mode only applies when the file is
    // created, and the process umask still narrows it.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(pathError("open", path, lastError()));
  return FileWriter(path, fd);
}

FileWriter::FileWriter(FileWriter&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FileWriter::~FileWriter() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Status FileWriter::write(std::span<const char> data) {
  while (!data.empty()) {
    // write may accept fewer bytes than asked; the loop moves past what it took and retries on
    // EINTR until the span is empty.
    const ssize_t n = ::write(static_cast<int>(handle_), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(pathError("write", path_, lastError()));
    }
    data = data.subspan(static_cast<size_t>(n));
  }
  return {};
}

Status FileWriter::close() {
  // The handle becomes -1 before the close, so the destructor never closes it again, even when
  // close reports an error.
  const int fd = static_cast<int>(std::exchange(handle_, -1));
  // After an interrupted close the descriptor is gone all the same.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return std::unexpected(pathError("close", path_, lastError()));
  return {};
}

}  // namespace rix::platform
