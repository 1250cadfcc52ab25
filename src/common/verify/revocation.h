// Revocation modes of Authenticode verification and the WinVerifyTrust
// parameters each one sets.
#pragma once

#include <string>
#include <string_view>

#include "platform/authenticode.h"

namespace rix::common::verify {

inline constexpr std::string_view kRevocationOnline = "online";
inline constexpr std::string_view kRevocationCached = "cached";
inline constexpr std::string_view kRevocationDisabled = "disabled";

// The canonical mode of a spelling ("full", "cache-only", "off", ...), after
// trimming and lower-casing; an unknown text gives `fallback`, or "online"
// when the fallback is empty.
std::string ParseRevocationMode(std::string_view text, std::string_view fallback);

// Runtime use never goes online: "online" and the empty text give "cached";
// any other mode is kept as it is.
std::string ClampRuntimeRevocationMode(std::string_view mode);

// fdwRevocationChecks and dwProvFlags for a mode. Only the exact texts
// "online" and "cached" turn revocation checking on.
platform::TrustParams wintrustRevocationParams(std::string_view mode);

// The mode for seed paths given the authenticode_revocation setting.
std::string SeedRevocationMode(std::string_view configured);

// From the current settings: the seed mode, and its runtime clamp.
std::string EffectiveSeedRevocationMode();
std::string EffectiveRuntimeRevocationMode();

}  // namespace rix::common::verify
