// Writing below a directory on behalf of names that come from outside, such
// as archive entries. Every path is resolved beneath the directory: a
// symbolic link on the way is followed only while it stays beneath it, and
// whatever stands in the place of a file being written (a file, a link, a
// special file) is replaced, never written through.
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/errors/errors.h"
#include "platform/write_file.h"

namespace rix::platform {

class ConfinedDirectory {
 public:
  // `root` opened, after creating it and its missing parents (0755) when it
  // does not exist. The root itself is trusted: links to it are followed.
  [[nodiscard]] static Result<ConfinedDirectory> open(const std::filesystem::path& root);
  ConfinedDirectory(ConfinedDirectory&& other) noexcept;
  ConfinedDirectory& operator=(ConfinedDirectory&& other) noexcept;
  ConfinedDirectory(const ConfinedDirectory&) = delete;
  ConfinedDirectory& operator=(const ConfinedDirectory&) = delete;
  ~ConfinedDirectory();

  const std::filesystem::path& root() const { return root_; }

  // `relative` (a relative path without "..") and its missing parents; the
  // parents get 0755, the directory itself `mode`. An existing directory is
  // no error and keeps its bits.
  [[nodiscard]] Status createDirectories(const std::filesystem::path& relative, unsigned mode);
  // A new file at `relative` with `mode`, its missing parents created
  // (0755); anything but a directory in its place is removed first.
  [[nodiscard]] Result<FileWriter> createFile(const std::filesystem::path& relative, unsigned mode);

 private:
  ConfinedDirectory(std::filesystem::path root, std::intptr_t handle) : root_(std::move(root)), handle_(handle) {}
  std::filesystem::path root_;
  std::intptr_t handle_ = -1;
};

}  // namespace rix::platform
