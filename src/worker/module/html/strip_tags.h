// Tag stripping as the html module's toString does it.
#pragma once

#include <string>
#include <string_view>

namespace rix::sync::worker::module {

// `text` without any "<...>" (at least one character inside): entities
// stay encoded, white space stays.
std::string stripTags(std::string_view text);

}  // namespace rix::sync::worker::module
