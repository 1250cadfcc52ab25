#include "common/verify/configured.h"

#include "common/settings/snapshot.h"

namespace rix::common::verify {

// The settings are read here and nowhere else in this package.
ConfiguredTrust configuredTrust() {
  const settings::Snapshot s = settings::Current();
  return {s->AuthenticodeRevocation, s->AllowedThumbprints};
}

}  // namespace rix::common::verify
