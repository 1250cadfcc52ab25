/*
 * Names the effective user from the password database: the GECOS full name when it has one,
 * otherwise the login name, and empty when the lookup fails.
 */
#include "platform/user_name.h"

#include <pwd.h>
#include <unistd.h>

#include <string_view>
#include <vector>

namespace rix::platform {
namespace {

// The full name is the first comma-separated field of the GECOS entry.
std::string_view fullName(const char* gecos) {
  if (gecos == nullptr) return {};
  std::string_view text(gecos);
  // With no comma, find gives npos and substr keeps the whole text; "Full,Room" gives "Full".
  return text.substr(0, text.find(','));
}

}  // namespace

std::string userDisplayName() {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  // A hint of zero or less means no fixed size is known, so 16384 bytes are used.
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  std::string_view name = fullName(found->pw_gecos);
  if (!name.empty()) return std::string(name);
  return found->pw_name != nullptr ? std::string(found->pw_name) : std::string();
}

}  // namespace rix::platform
