/*
 * Checks that the effective revocation modes and thumbprint pins follow whichever settings record
 * ScopedSettings has installed, first a default record and then a configured one.
 */
#include "common/verify/configured.h"

#include <gtest/gtest.h>

#include "common/settings/snapshot.h"
#include "common/verify/revocation.h"

namespace rix::common::verify {
namespace {

// Verification reads its revocation mode and thumbprint pins from the
// published settings record.
TEST(ConfiguredTrust, ComesFromThePublishedSettings) {
  {
    // The inner scope ends before the configured record is installed, so the defaults apply only
    // inside it.
    settings::ScopedSettings defaults(settings::Settings{});
    EXPECT_EQ(EffectiveSeedRevocationMode(), "online");
    EXPECT_EQ(EffectiveRuntimeRevocationMode(), "cached");
  }
  settings::Settings record;
  record.AuthenticodeRevocation = " Disabled ";
  record.AllowedThumbprints = {"ab cd"};
  settings::ScopedSettings configured(record);
  EXPECT_EQ(EffectiveSeedRevocationMode(), "disabled");
  EXPECT_EQ(EffectiveRuntimeRevocationMode(), "disabled");
  // Pins come back exactly as stored, blank included, not normalised.
  EXPECT_EQ(configuredTrust().allowedThumbprints, std::vector<std::string>{"ab cd"});
}

}  // namespace
}  // namespace rix::common::verify
