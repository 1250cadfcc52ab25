// The "html" host module (module word HTML): unescape(text) decodes
// character references; toString(text) strips tags and nothing else.
#pragma once

#include "worker/module/module.h"

namespace rix::sync::worker::module {

const Module& HTMLModule();

}  // namespace rix::sync::worker::module
