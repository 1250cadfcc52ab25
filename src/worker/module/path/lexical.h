// Lexical path rules, as pure functions of the text: nothing is looked up
// on disk. A Style says which characters separate elements, which one the
// results use and whether volumes (drive letters, UNC shares) exist.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace rix::sync::worker::module::path {

struct Style {
  char separator;        // written between elements in results
  bool backslashToo;     // '\\' separates as well as '/'
  bool volumes;          // "C:" and "\\host\share" prefixes stay in place
};

// Both slashes separate, results use '\\', drive letters and UNC volumes.
inline constexpr Style kWindows{'\\', true, true};
// Only '/' separates; "/" is the one root.
inline constexpr Style kPosix{'/', false, false};

// The volume prefix: "C:", "\\host\share", or empty.
std::string_view volumeName(std::string_view path, Style style);
bool isAbsolute(std::string_view path, Style style);

// The shortest equivalent: repeated separators collapsed, "." elements
// dropped, ".." elements resolved against what precedes them (kept at the
// front of a relative path, dropped at a root), separators as the style's.
// "." for an empty result.
std::string clean(std::string_view path, Style style);
// The non-empty elements joined with the separator, then cleaned; empty
// when every element is.
std::string join(std::span<const std::string> elements, Style style);
// The last element, trailing separators ignored; "." for an empty path, a
// lone separator for one made only of separators.
std::string base(std::string_view path, Style style);
// All but the last element, cleaned; "." when there is none.
std::string dir(std::string_view path, Style style);
// The cleaned absolute form, relative paths taken from `workingDirectory`
// (itself absolute). A path rooted without a drive takes the working
// directory's volume; "D:x" is taken relative to the root of D: unless D:
// is the working directory's drive.
std::string absolute(std::string_view path, std::string_view workingDirectory, Style style);

}  // namespace rix::sync::worker::module::path
