// How the windows module reads its arguments: texts must be strings (no
// conversion), flags must be booleans, and anything else takes the default.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/errors/errors.h"
#include "worker/engine/engine.h"

namespace rix::sync::worker::module::windows {

// The argument trimmed, when it is a string that is not blank.
[[nodiscard]] Result<std::optional<std::string>> nonBlankString(const engine::Args& args, size_t i);
// Whether the argument is exactly the string `text`.
[[nodiscard]] bool isString(const engine::Args& args, size_t i, std::string_view text);
// The argument when it is a boolean, else `fallback`.
bool booleanOr(const engine::Args& args, size_t i, bool fallback);
// `what` + " contains a NUL character" when `text` holds one: such a text
// would be cut short by the registry and the file system.
[[nodiscard]] Status refuseNul(std::string_view text, std::string_view what);

}  // namespace rix::sync::worker::module::windows
