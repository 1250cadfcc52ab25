/*
 * Wraps the POSIX process environment: it reads, sets and clears variables by name after checking
 * them. When the Windows folder variables LOCALAPPDATA and USERPROFILE are not set, they are
 * mapped onto XDG_DATA_HOME and HOME.
 */
#include "platform/environment.h"

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "common/errors/format.h"
#include "platform/os_error.h"

extern char** environ;

namespace rix::platform {

// Each entry is copied as its raw name=value text, in the order of environ.
std::vector<std::string> Environ() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

std::optional<std::string> Getenv(std::string_view name) {
  // A name cut short at a NUL would read another variable.
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) return std::nullopt;
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

namespace {

Status invalidName(std::string_view name) {
  return std::unexpected(Error(fmt::format("environment variable name {} is not valid", common::errors::quote(name)),
                               common::errors::Kind::InvalidArgument));
}

bool validName(std::string_view name) {
  return !name.empty() && name.find_first_of(std::string_view("=\0", 2)) == std::string_view::npos;
}

}  // namespace

Status Setenv(std::string_view name, std::string_view value) {
  // A value with an embedded NUL would be cut short by the C call, so it is refused with the same
  // invalid-name error.
  if (!validName(name) || value.find('\0') != std::string_view::npos) return invalidName(name);
  if (::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) != 0) {
    return std::unexpected(systemError(fmt::format("setenv {}", name), lastError()));
  }
  return {};
}

Status Unsetenv(std::string_view name) {
  if (!validName(name)) return invalidName(name);
  if (::unsetenv(std::string(name).c_str()) != 0) {
    return std::unexpected(systemError(fmt::format("unsetenv {}", name), lastError()));
  }
  return {};
}

char PathListSeparator() { return ':'; }

}  // namespace rix::platform

namespace rix::platform {

// The variable itself wins when it is set. For LOCALAPPDATA, an absolute XDG_DATA_HOME comes next,
// then any non-empty HOME with "/.local/share" appended, so HOME=/home/u gives
// /home/u/.local/share. USERPROFILE maps to HOME only when HOME is absolute.
std::optional<std::string> GetenvWithFolders(std::string_view name) {
  if (auto v = Getenv(name)) return v;
  if (name == "LOCALAPPDATA") {
    if (auto xdg = Getenv("XDG_DATA_HOME"); xdg && xdg->starts_with('/')) return xdg;
    if (auto home = Getenv("HOME"); home && !home->empty()) return *home + "/.local/share";
  }
  if (name == "USERPROFILE") {
    if (auto home = Getenv("HOME"); home && home->starts_with('/')) return home;
  }
  return std::nullopt;
}

}  // namespace rix::platform
