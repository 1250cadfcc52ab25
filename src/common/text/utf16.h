// UTF-8 <-> UTF-16 conversion for data that Windows keeps in UTF-16
// (registry strings, file names in signatures).
#pragma once

#include <string>
#include <string_view>

namespace rix::common::text {

// Invalid UTF-8 bytes become U+FFFD, one per byte.
std::u16string toUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string fromUtf16(std::u16string_view utf16);

}  // namespace rix::common::text
