// Who is running the tool, as a person would be addressed.
#pragma once

#include <string>

namespace rix::platform {

// The user's display name; the account name when the account has no display
// name; empty when the user cannot be determined.
std::string userDisplayName();

}  // namespace rix::platform
