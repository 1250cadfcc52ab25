// Signer organisation policy shared by payload and executable verification.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rix::common::verify {

// Organisations trusted when the allowed-signer setting names none.
const std::vector<std::string>& DefaultSignerOrganizations();

// Trimmed, non-empty entries in their order (no de-duplication).
std::vector<std::string> normalizeAllowedSigners(const std::vector<std::string>& signers);
// The normalised list, or a copy of the default list when that is empty.
std::vector<std::string> EffectiveAllowedSigners(const std::vector<std::string>& signers);
// A trimmed, non-empty organisation equal under Unicode case folding to a
// trimmed entry of the list.
bool IsAllowedSigner(std::string_view organization, const std::vector<std::string>& allowed);
inline bool isAllowedSigner(std::string_view organization, const std::vector<std::string>& allowed) {
  return IsAllowedSigner(organization, allowed);
}

}  // namespace rix::common::verify
