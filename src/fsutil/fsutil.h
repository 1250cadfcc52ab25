// File-system tests shared by the executable lookup and the child-process
// globals.
#pragma once

#include <string_view>

namespace rix::sync::fsutil {

// False only when the path is empty or does not exist; any other failure to
// read its details (access denied, ...) counts as existing. A path under a
// file ("a.txt/b") does not exist, as on Windows.
bool Exists(std::string_view path);

// The file opens and starts with a PE image header: "MZ", an in-bounds
// e_lfanew pointing at "PE\0\0", and a COFF header whose machine is not 0.
bool isExecutable(std::string_view path);

// Shell pattern match of the whole name, with the lookup's rules: '*' and
// '?' do not match '/', "[...]" and "[^...]" classes with ranges, '\'
// escapes the next character. A malformed pattern matches nothing.
bool Match(std::string_view pattern, std::string_view name);

}  // namespace rix::sync::fsutil
