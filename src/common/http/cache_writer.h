// A response body that copies every chunk it reads into a cache file, and
// deletes that file unless the body was read to its end: an interrupted
// transfer never leaves a partial cache entry.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

#include "common/errors/errors.h"
#include "common/http/client.h"

namespace rix::common::http {

class CacheWriteCloser final : public Body {
 public:
  // Creates (or truncates) the file; fails with that error.
  [[nodiscard]] static Result<std::shared_ptr<CacheWriteCloser>> create(std::shared_ptr<Body> body,
                                                                        std::filesystem::path path);
  ~CacheWriteCloser() override;

  Result<std::size_t> read(std::span<char> out) override;
  void close() override;
  bool complete() const { return complete_; }

  CacheWriteCloser(std::shared_ptr<Body> body, std::FILE* file, std::filesystem::path path)
      : body_(std::move(body)), file_(file), path_(std::move(path)) {}

 private:
  void closeFile();
  void removeFile();

  std::shared_ptr<Body> body_;
  std::FILE* file_;
  std::filesystem::path path_;
  bool complete_ = false;
  bool closed_ = false;
};

}  // namespace rix::common::http
