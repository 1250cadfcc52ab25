#include "platform/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

Result<std::string> ReadFile(const std::filesystem::path& path) {
  ASSIGN_OR_RETURN(FileReader reader, FileReader::open(path));
  // Read straight into the string, grown ahead of the data; the size is
  // a hint, as the file may change while it is read.
  std::string out;
  size_t used = 0;
  size_t capacity = static_cast<size_t>(reader.sizeHint()) + 1;
  std::optional<Error> failure;
  for (;;) {
    out.resize_and_overwrite(capacity, [&](char* buf, size_t) {
      adviseLargeBuffer(buf + used, capacity - used);
      while (used < capacity) {
        auto n = reader.read(std::span<char>(buf + used, capacity - used));
        if (!n) {
          failure = n.error();
          break;
        }
        if (*n == 0) break;
        used += *n;
      }
      return used;
    });
    if (failure) return std::unexpected(*failure);
    if (used < capacity) return out;
    capacity *= 2;
  }
}

}  // namespace rix::platform
