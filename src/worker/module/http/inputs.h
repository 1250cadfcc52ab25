// What the published settings decide for the module's requests.
#pragma once

#include "common/http/inputs.h"

namespace rix::sync::worker::module {

// The proxy settings, and the download cache beside the install root (or
// beside the tool when no root is set).
common::http::Inputs httpInputs();

}  // namespace rix::sync::worker::module
