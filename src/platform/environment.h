// The process environment, read as the tool's own rules need it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rix::platform {

// Every entry of the process environment as written, "NAME=VALUE".
std::vector<std::string> Environ();

// The value of one variable, or nullopt when it is not set.
std::optional<std::string> Getenv(std::string_view name);

// Getenv, with the per-user folder Windows always defines: LOCALAPPDATA
// falls back to the user's data directory ($XDG_DATA_HOME, else
// ~/.local/share) when it is not set, so defaults built on it stay private
// to the user.
std::optional<std::string> GetenvWithFolders(std::string_view name);

// The separator of the executable search list (PATH): ';' on Windows, ':'
// on this host.
char PathListSeparator();

// Replaces every %NAME% reference by the variable's value, as Windows
// expands them: a reference to a variable that is not set stays as written,
// and so does a '%' without a closing one.
std::string ExpandEnvironmentStrings(std::string_view text);

}  // namespace rix::platform
