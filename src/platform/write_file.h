// Writing files. Data is written in full and the file is closed with a
// check, so that a failure to store it is never taken for success.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::platform {

class ConfinedDirectory;

// A file open for writing; closed when the object goes (errors then
// ignored: call close() to hear of them).
class FileWriter {
 public:
  // Creates `path` with the permission bits `mode` (as the process's
  // file-creation mask lets through), or truncates it when it exists.
  [[nodiscard]] static Result<FileWriter> create(const std::filesystem::path& path, unsigned mode);
  FileWriter(FileWriter&& other) noexcept;
  FileWriter& operator=(FileWriter&& other) noexcept;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter();

  // Writes all of `data`.
  [[nodiscard]] Status write(std::span<const char> data);
  // Closes the file; a failure here can mean that data was not stored.
  [[nodiscard]] Status close();

 private:
  friend class ConfinedDirectory;
  // The system's handle of the open file; -1 when closed.
  FileWriter(std::filesystem::path path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
  std::filesystem::path path_;
  std::intptr_t handle_ = -1;
};

// `data` as the whole content of `path`, created with `mode` or truncated.
[[nodiscard]] Status WriteFile(const std::filesystem::path& path, std::string_view data, unsigned mode);

}  // namespace rix::platform
