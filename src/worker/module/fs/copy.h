// Copying and moving files and directory trees for worker scripts.
#pragma once

#include <filesystem>

#include "common/errors/errors.h"

namespace rix::sync::worker::module {

// `path` when nothing is there (only a "no such file" answer counts), else
// the first free name beside it: "a copy.txt", "a copy 2.txt" ... "a copy
// 999.txt", and past those "a copy YYYYMMDD_HHMMSS.txt" in local time,
// taken without a further look.
std::filesystem::path uniqueFilePath(const std::filesystem::path& path);

// Copies a file or a directory tree (links followed). A file copied onto a
// directory goes inside it under its own name; onto a file, it takes a free
// name (uniqueFilePath) unless `overwrite`, when the old file is deleted
// first. A directory is merged into an existing one, its children copied in
// name order. Permission bits come along; nothing is undone after an error.
[[nodiscard]] Status copyRecursive(const std::filesystem::path& source, const std::filesystem::path& destination,
                                   bool overwrite);

// Renames, or where that fails (another volume, say) copies with overwrite
// and then removes the source.
[[nodiscard]] Status moveRecursive(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace rix::sync::worker::module
