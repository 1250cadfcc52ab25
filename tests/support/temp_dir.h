// A fresh directory under the system temporary directory, removed with its
// contents when the object goes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace rix::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `content` to a file below the directory, creating parents.
  std::filesystem::path write(std::string_view relative, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

// A file's whole content; empty when it cannot be read.
std::string contentOf(const std::filesystem::path& file);

}  // namespace rix::testing
