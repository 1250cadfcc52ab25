// A response body that copies every chunk it reads into a cache entry. The
// entry has no name while it is written; it gets its name only when the
// body was read to its end, so no reader ever finds a partial one, and an
// interrupted transfer (or a killed process) leaves nothing behind.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "common/errors/errors.h"
#include "common/http/client.h"
#include "platform/write_file.h"

namespace rix::common::http {

class CacheWriteCloser final : public Body {
 public:
  // Starts the entry at `path`; fails with that error.
  [[nodiscard]] static Result<std::shared_ptr<CacheWriteCloser>> create(std::shared_ptr<Body> body,
                                                                        std::filesystem::path path);
  ~CacheWriteCloser() override;

  Result<std::size_t> read(std::span<char> out) override;
  void close() override;
  // Whether the body was read whole and the entry is in place.
  bool complete() const { return complete_; }

  CacheWriteCloser(std::shared_ptr<Body> body, platform::PendingFile file)
      : body_(std::move(body)), file_(std::move(file)) {}

 private:
  std::shared_ptr<Body> body_;
  std::optional<platform::PendingFile> file_;  // given up or put in place: gone
  bool complete_ = false;
  bool closed_ = false;
};

}  // namespace rix::common::http
