// The registry roots under which the tool's settings live, in the registry
// path syntax of common/registry. Computed once while the program loads,
// before main runs, and never changed afterwards.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace rix::common::preferences {

// HKCU/Software/<org>/Preferences/<app>
const std::string& UserRoot();
// HKLM/SOFTWARE/<org>/Preferences/<app>
const std::string& MachineRoot();
// HKCU/Software/Policies/<org>/<app>
const std::string& UserPolicyRoot();
// HKLM/SOFTWARE/Policies/<org>/<app>
const std::string& MachinePolicyRoot();
// Where settings and verify-cache records are written: the user root.
const std::string& WriteRoot();
// Where settings are read, highest precedence first: machine policy, user
// policy, machine preferences, then the user's own preferences.
const std::vector<std::string>& LookupRoots();

namespace internal {
// Trims the parts, drops the empty ones and joins the rest with "/".
std::string joinRoot(std::initializer_list<std::string_view> parts);
}  // namespace internal

}  // namespace rix::common::preferences
