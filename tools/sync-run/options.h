// Command-line values of sync-run: the --config object and --env entries.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "common/errors/errors.h"
#include "worker/worker.h"

namespace rix::sync::syncrun {

// Deepest nesting of arrays and objects accepted in --config.
inline constexpr int kMaxConfigDepth = 256;

// A JSON object as the worker configuration: strings, booleans, integers,
// other numbers, null, arrays and objects map to the host values of the
// same kind.
[[nodiscard]] Result<worker::Config> parseConfig(std::string_view json);

// "NAME=VALUE", split at the first '='; the name must not be empty.
[[nodiscard]] Result<std::pair<std::string, std::string>> parseEnvAssignment(std::string_view text);

}  // namespace rix::sync::syncrun
