// Lexical path forms the tool reports and compares paths in.
#pragma once

#include <string>
#include <string_view>

namespace rix::common::fs {

// "." and ".." resolved, separators collapsed, no trailing separator except
// on a root; "." for nothing at all.
std::string CleanPath(std::string_view path);

// The directory part of a cleaned path: everything before its last element,
// cleaned; the root's directory is the root itself, and a single relative
// element's is ".".
std::string DirPath(std::string_view path);

}  // namespace rix::common::fs
