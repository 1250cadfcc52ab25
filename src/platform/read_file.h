// Reading files, whole or in blocks. A missing file fails as not found and
// a refused one as access denied, so callers can tell them apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "common/errors/errors.h"

namespace rix::platform {

// The whole content of a file.
[[nodiscard]] Result<std::string> ReadFile(const std::filesystem::path& path);

// A file open for reading; closed when the object goes.
class FileReader {
 public:
  [[nodiscard]] static Result<FileReader> open(const std::filesystem::path& path);
  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&& other) noexcept;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();

  // The file's size when asked, for reserving; 0 when unknown.
  uint64_t sizeHint() const;
  // Fills up to buffer.size() bytes; 0 at the end of the file.
  [[nodiscard]] Result<size_t> read(std::span<char> buffer);

 private:
  // The system's handle of the open file, held as a number wide enough for
  // every system's kind; -1 when closed.
  FileReader(std::filesystem::path path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
  std::filesystem::path path_;
  std::intptr_t handle_ = -1;
};

}  // namespace rix::platform
