// File attributes that the file system keeps beside a file's content.
#pragma once

#include <filesystem>

#include "common/errors/errors.h"

namespace rix::platform {

// Marks an existing directory hidden from casual browsing (the hidden
// attribute on Windows). On this system names beginning with "." are what
// file browsers hide, and the directories the tool hides all have such a
// name or sit below one: the directory is only looked up. A directory that
// does not exist is no error; another failure to look it up is returned.
[[nodiscard]] Status hideDirectory(const std::filesystem::path& directory);

}  // namespace rix::platform
