// The path forms a worker's command is resolved and judged in: the system
// directory, the manager's install root, and the parts of a path the rules
// look at. Paths are texts in the host's forms, compared lexically.
#pragma once

#include <string>
#include <string_view>

#include "common/settings/record.h"

namespace rix::sync::worker::global {

// The SystemRoot variable, trimmed, or C:\Windows when it is empty.
std::string systemRoot();

// The `root` setting as the manager lays it out: trimmed, %NAME% references
// of variables that are set replaced, cleaned ("." when it is empty).
std::string managedInstallRoot(const common::settings::Settings& settings);

// The `active_version` setting, trimmed, without one leading "v".
std::string managedActiveVersion(const common::settings::Settings& settings);

// The last element of a path.
std::string lastElement(std::string_view path);

// From the last '.' of the last element on, the dot included; empty when
// the last element has none.
std::string extensionOf(std::string_view path);

// `path` is `dir` or lies below it, ignoring case. Both are taken as
// cleaned.
bool isAtOrBelow(std::string_view path, std::string_view dir);

}  // namespace rix::sync::worker::global
