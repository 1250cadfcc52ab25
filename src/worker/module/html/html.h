// The "html" host module (module word HTML): unescape(text) decodes
// character references; toString(text) strips tags and nothing else.
#pragma once

#include <string>
#include <string_view>

#include "worker/module/module.h"

namespace rix::sync::worker::module {

const Module& HTMLModule();

// `text` without any "<...>" (at least one character inside): entities
// stay encoded, white space stays.
std::string stripTags(std::string_view text);

}  // namespace rix::sync::worker::module
