#include "common/http/cache_writer.h"

namespace rix::common::http {

using errors::fail;

Result<std::shared_ptr<CacheWriteCloser>> CacheWriteCloser::create(std::shared_ptr<Body> body,
                                                                   std::filesystem::path path) {
  ASSIGN_OR_RETURN(platform::PendingFile file, platform::PendingFile::create(path));
  return std::make_shared<CacheWriteCloser>(std::move(body), std::move(file));
}

CacheWriteCloser::~CacheWriteCloser() { close(); }

Result<std::size_t> CacheWriteCloser::read(std::span<char> out) {
  auto n = body_->read(out);
  if (!n) {
    file_.reset();
    return n;
  }
  if (*n == 0) {
    // The end of the body: the entry takes its name. One that cannot is no
    // entry, and the download goes on without it.
    if (file_) complete_ = file_->commit().has_value();
    file_.reset();
    return n;
  }
  if (file_) {
    if (auto written = file_->write(std::string_view(out.data(), *n)); !written) {
      file_.reset();
      body_->close();
      return fail(written.error());
    }
  }
  return n;
}

void CacheWriteCloser::close() {
  if (closed_) return;
  closed_ = true;
  body_->close();
  file_.reset();
}

}  // namespace rix::common::http
