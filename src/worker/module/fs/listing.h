// Directory listings for worker scripts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/errors/errors.h"

namespace rix::sync::worker::module {

struct DirectoryEntry {
  std::string name;  // the last path element
  std::string path;  // the listed path joined with the entry's, "/"-separated
  bool isDir = false;  // links are not followed: a link to a directory is no directory
  std::int64_t size = 0;  // 0 for directories and where the details cannot be read
};

// The children of `dir` sorted by name; with `recursive`, every item below
// it, depth-first, each directory followed by its own sorted children.
[[nodiscard]] Result<std::vector<DirectoryEntry>> readDirectory(const std::filesystem::path& dir, bool recursive);

}  // namespace rix::sync::worker::module
