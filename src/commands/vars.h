// The parser variables: build-time identity values that help texts refer to
// as ${name} and that commands and workers read.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::sync::commands {

using Vars = std::map<std::string, std::string>;

// app, description, aumid, version and buildTime of this build.
Vars parserVariables();

// `text` with every "${name}" replaced by the variable's value; an unknown
// name or an unclosed reference is an error.
[[nodiscard]] Result<std::string> interpolate(std::string_view text, const Vars& vars);

}  // namespace rix::sync::commands
