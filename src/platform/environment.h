// The process environment, read as the tool's own rules need it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors/errors.h"

namespace rix::platform {

// Every entry of the process environment as written, "NAME=VALUE".
std::vector<std::string> Environ();

// The value of one variable, or nullopt when it is not set. A name that no
// variable can have (empty, or holding '=' or NUL) is never set.
std::optional<std::string> Getenv(std::string_view name);

// Sets or removes one variable of the process, for the C library's readers
// as well (libcurl's proxy variables). A name no variable can have is
// refused. Not for concurrent use with readers on other threads.
Status Setenv(std::string_view name, std::string_view value);
Status Unsetenv(std::string_view name);

// Getenv, with the per-user folders Windows always defines: when they are
// not set, LOCALAPPDATA falls back to the user's data directory
// ($XDG_DATA_HOME, else ~/.local/share) and USERPROFILE to the home
// directory, so defaults built on them stay private to the user.
std::optional<std::string> GetenvWithFolders(std::string_view name);

// The separator of the executable search list (PATH): ';' on Windows, ':'
// on this host.
char PathListSeparator();

// The two ways texts name environment variables.
enum class ReferenceForm {
  // "%NAME%": a name between two percent signs, matched left to right
  // without overlap; a name that is not set stays as written, percent signs
  // included, and a lone '%' stays too.
  Percent,
  // "$NAME" (letters, digits, '_') and "${NAME}": a name that is not set
  // gives empty text; a '$' that starts no name stays as written.
  Dollar,
};

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// `text` with its references of `form` replaced through `lookup` (Getenv
// when none is given).
std::string ExpandReferences(std::string_view text, ReferenceForm form, const EnvironmentLookup& lookup = {});

}  // namespace rix::platform
