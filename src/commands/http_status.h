// The error asset downloads return for a status outside 200-299; callers
// find it through any wrapping with errors::as<HttpStatusError>(err) to tell
// a file missing on one root (404) from other failures.
#pragma once

#include "common/http/status_error.h"

namespace rix::sync::commands {

using common::http::httpStatusError;
using common::http::HttpStatusError;

}  // namespace rix::sync::commands
