// The script global `process`: a plain object whose one property, `env`,
// maps each variable name (case kept) to its value as a string.
#pragma once

#include <map>
#include <string>

#include "common/errors/errors.h"
#include "worker/engine/engine.h"

namespace rix::sync::worker::global {

// Sets a new `process` from `variables`, replacing any earlier one, so that
// what one run's script changes is not seen by the next.
[[nodiscard]] Status Process(engine::Context& context, const std::map<std::string, std::string, std::less<>>& variables);

}  // namespace rix::sync::worker::global
