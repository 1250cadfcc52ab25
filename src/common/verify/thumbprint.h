// Certificate thumbprints: SHA-1 of the DER encoding as 40 upper-case hex
// digits, and the pinning rule.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rix::common::verify {

// Keeps 0-9 and A-F (a-f upper-cased) and drops everything else; the length
// is not checked.
std::string NormalizeThumbprint(std::string_view text);
// Normalised entries, without the ones that become empty.
std::vector<std::string> NormalizeThumbprints(const std::vector<std::string>& list);
// An empty normalised list allows every thumbprint (pinning is off);
// otherwise the normalised thumbprint must be non-empty and equal an entry.
bool IsAllowedThumbprint(std::string_view thumbprint, const std::vector<std::string>& allowed);

}  // namespace rix::common::verify
