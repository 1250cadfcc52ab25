// The settings that Authenticode verification reads.
#pragma once

#include <string>
#include <vector>

namespace rix::common::verify {

struct ConfiguredTrust {
  std::string authenticodeRevocation;           // authenticode_revocation
  std::vector<std::string> allowedThumbprints;  // allowed_thumbprints
};

// The current values from the published settings record.
ConfiguredTrust configuredTrust();

}  // namespace rix::common::verify
