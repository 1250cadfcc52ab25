// Controls of this system's access lists that Windows has no counterpart
// for, used by tests to give a path extended entries and to read them back.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::platform::posix {

enum class AclList {
  Access,   // the path's own
  Default,  // what files and subdirectories created below inherit
};

// Replaces a list by `text` in the short form "u::rwx,u:65534:rwx,g::r-x,m::rwx,o::r-x".
[[nodiscard]] Status setAcl(const std::filesystem::path& path, AclList list, std::string_view text);

// A list in that form; the access list of a path without extended entries
// reads "u::rwx,g::r-x,o::r-x" (its mode bits), a missing default list "".
[[nodiscard]] Result<std::string> aclText(const std::filesystem::path& path, AclList list);

}  // namespace rix::platform::posix
