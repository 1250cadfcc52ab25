// The registry entries that tie a program to its application user model ID
// (AUMID), the identity its notifications are shown under, in the user's
// hive: Software\Classes\AppUserModel\ComponentModel\<stem> holds the ID,
// and Software\Microsoft\Windows\CurrentVersion\App Paths\<stem>.exe the
// program's path. The stem is the program's file name up to its last ".".
#pragma once

#include <string>
#include <string_view>

#include "common/errors/errors.h"

namespace rix::sync::worker::module::windows {

// The last element of `path` (either separator, trailing ones ignored) up
// to its last ".".
std::string executableStem(std::string_view path);

// Writes both entries for the program at `executablePath`. Only the ID's
// entry counts: a failure to write the program's path is ignored.
[[nodiscard]] Status registerAumid(std::string_view executablePath, std::string_view aumid);

// Deletes both entries of the stem of `name`, ignoring every failure.
void unregisterAumid(std::string_view name);

}  // namespace rix::sync::worker::module::windows
