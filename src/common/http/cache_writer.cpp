#include "common/http/cache_writer.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/http/os_error.h"
#include "common/http/write_pieces.h"

namespace rix::common::http {

using errors::fail;
using errors::failf;

Result<std::shared_ptr<CacheWriteCloser>> CacheWriteCloser::create(std::shared_ptr<Body> body,
                                                                   std::filesystem::path path) {
  std::FILE* file = std::fopen(path.c_str(), "w+b");
  if (file == nullptr) return fail(pathError("open", path, std::error_code(errno, std::generic_category())));
  std::setvbuf(file, nullptr, _IONBF, 0);  // the body's chunks go straight to the file
  return std::make_shared<CacheWriteCloser>(std::move(body), file, std::move(path));
}

CacheWriteCloser::~CacheWriteCloser() { close(); }

Result<std::size_t> CacheWriteCloser::read(std::span<char> out) {
  auto n = body_->read(out);
  if (!n) {
    if (isBodyClosedError(n.error())) removeFile();
    closeFile();
    return n;
  }
  if (*n == 0) {
    complete_ = true;
    closeFile();
    return n;
  }
  if (file_ != nullptr && !writeInPieces(file_, std::string_view(out.data(), *n))) {
    Error writeError = pathError("write", path_, std::error_code(errno, std::generic_category()));
    closeFile();
    body_->close();
    removeFile();
    return fail(writeError);
  }
  return n;
}

void CacheWriteCloser::close() {
  if (closed_) return;
  closed_ = true;
  body_->close();
  closeFile();
  if (!complete_) removeFile();
}

void CacheWriteCloser::closeFile() {
  if (file_ == nullptr) return;
  bool flushed = std::fclose(file_) == 0;
  file_ = nullptr;
  // A file that could not be written out whole is no cache entry.
  if (!flushed) {
    complete_ = false;
    removeFile();
  }
}

void CacheWriteCloser::removeFile() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

}  // namespace rix::common::http
