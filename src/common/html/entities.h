// HTML character references, decoded as a browser decodes them in text.
#pragma once

#include <string>
#include <string_view>

namespace rix::common::html {

// Replaces every character reference in `text`: the named references of
// HTML5 (the legacy ones such as "&amp" also without ';', matched as the
// longest known name) and numeric ones ("&#38;", "&#x26;", ';' optional).
// A numeric reference to 0, a surrogate or past U+10FFFF becomes U+FFFD, and
// 0x80-0x9F are read as windows-1252. Anything that is not a reference stays
// as written.
std::string UnescapeString(std::string_view text);

}  // namespace rix::common::html
