/*
 * Reduces thumbprint text to upper-case hex digits and decides pinning by exact match of the
 * normalised forms.
 */
#include "common/verify/thumbprint.h"

#include <algorithm>

namespace rix::common::verify {

std::string NormalizeThumbprint(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Separators and other characters are dropped: "ab:cd 12" becomes "ABCD12", and a 'g'
    // disappears without an error.
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) {
      out.push_back(c);
    } else if (c >= 'a' && c <= 'f') {
      out.push_back(static_cast<char>(c - 'a' + 'A'));
    }
  }
  return out;
}

std::vector<std::string> NormalizeThumbprints(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const auto& entry : list) {
    std::string n = NormalizeThumbprint(entry);
    if (!n.empty()) out.push_back(std::move(n));
  }
  return out;
}

bool IsAllowedThumbprint(std::string_view thumbprint, const std::vector<std::string>& allowed) {
  const std::vector<std::string> pins = NormalizeThumbprints(allowed);
  // No usable pin means pinning is off.
  if (pins.empty()) return true;
  const std::string t = NormalizeThumbprint(thumbprint);
  // When pins exist, a thumbprint with no hex digits is refused.
  return !t.empty() && std::ranges::find(pins, t) != pins.end();
}

}  // namespace rix::common::verify
