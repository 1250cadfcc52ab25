/*
 * Maps revocation-mode text to three canonical modes and maps those modes to WinVerifyTrust
 * parameters. Setting text goes through SeedRevocationMode, which falls back to online; runtime
 * callers then apply ClampRuntimeRevocationMode, and wintrustRevocationParams turns the final mode
 * into flags.
 */
#include "common/verify/revocation.h"

#include "common/text/text.h"
#include "common/verify/configured.h"

namespace rix::common::verify {

std::string ParseRevocationMode(std::string_view text, std::string_view fallback) {
  const std::string t = text::toLower(text::trimSpace(text));
  if (t == "online" || t == "full" || t == "wholechain") return std::string(kRevocationOnline);
  if (t == "cached" || t == "cache" || t == "cache-only" || t == "cache_only") return std::string(kRevocationCached);
  if (t == "disabled" || t == "none" || t == "off" || t == "0") return std::string(kRevocationDisabled);
  // Example: "disable" is not a known spelling, so the fallback is returned.
  return fallback.empty() ? std::string(kRevocationOnline) : std::string(fallback);
}

std::string ClampRuntimeRevocationMode(std::string_view mode) {
  // "disabled" and "cached" pass through unchanged; only online is lowered.
  if (mode.empty() || mode == kRevocationOnline) return std::string(kRevocationCached);
  return std::string(mode);
}

platform::TrustParams wintrustRevocationParams(std::string_view mode) {
  if (mode == kRevocationOnline) return {platform::kRevokeWholeChain, platform::kSaferFlag};
  if (mode == kRevocationCached) {
    // Both checked modes revoke-check the whole chain; cached differs only by the added
    // kNoPolicyUsageFlag.
    return {platform::kRevokeWholeChain, platform::kSaferFlag | platform::kNoPolicyUsageFlag};
  }
  // "disabled", the empty text and any other text all turn revocation checking off.
  return {platform::kRevokeNone, platform::kSaferFlag};
}

std::string SeedRevocationMode(std::string_view configured) {
  return ParseRevocationMode(configured, kRevocationOnline);
}

// Reads the settings on every call.
std::string EffectiveSeedRevocationMode() { return SeedRevocationMode(configuredTrust().authenticodeRevocation); }

std::string EffectiveRuntimeRevocationMode() { return ClampRuntimeRevocationMode(EffectiveSeedRevocationMode()); }

}  // namespace rix::common::verify
