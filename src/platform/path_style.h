// How this system writes file paths, for code that handles paths as text.
#pragma once

#include <filesystem>
#include <string_view>

namespace rix::platform {

// True where '\\' separates too and paths carry drive letters and UNC
// volumes; false where '/' is the one separator and root.
bool WindowsPathRules();

// The path a UTF-8 text names. Paths are UTF-8 text throughout the tool,
// and path::string() gives UTF-8 on both systems; but Windows reads a
// narrow string made into a path in the C library's code page, which
// garbles every name outside ASCII (a profile such as "C:\Users\Zoë").
inline std::filesystem::path pathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

}  // namespace rix::platform
