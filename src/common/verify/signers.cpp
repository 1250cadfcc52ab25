/*
 * Decides which signer organisations are trusted. The configured list is trimmed and blank entries
 * are dropped, an empty result falls back to the built-in list, and IsAllowedSigner compares names
 * under Unicode case folding.
 */
#include "common/verify/signers.h"

#include "common/text/text.h"

namespace rix::common::verify {

using text::caseFold;
using text::trimSpace;

const std::vector<std::string>& DefaultSignerOrganizations() {
  // Built on the first call and returned by reference after that.
  static const std::vector<std::string> kDefault = {
      "Brindle Software Inc.", "OpenJS Foundation", "Node.js Foundation"};
  return kDefault;
}

std::vector<std::string> normalizeAllowedSigners(const std::vector<std::string>& signers) {
  std::vector<std::string> out;
  for (const auto& s : signers) {
    std::string_view t = trimSpace(s);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

std::vector<std::string> EffectiveAllowedSigners(const std::vector<std::string>& signers) {
  std::vector<std::string> out = normalizeAllowedSigners(signers);
  // Returns a copy of the default list, so callers may change the result.
  if (out.empty()) return DefaultSignerOrganizations();
  return out;
}

bool IsAllowedSigner(std::string_view organization, const std::vector<std::string>& allowed) {
  std::string_view org = trimSpace(organization);
  if (org.empty()) return false;
  std::string folded = caseFold(org);
  for (const auto& entry : allowed) {
    // Entries are trimmed and folded at each comparison, so an unnormalised list still works: "
    // openjs foundation " matches "OpenJS Foundation".
    if (caseFold(trimSpace(entry)) == folded) return true;
  }
  return false;
}

}  // namespace rix::common::verify
