#include "common/verify/configured.h"

#include "common/settings/settings.h"

namespace rix::common::verify {

// The settings record is read here and nowhere else in this package.
ConfiguredTrust configuredTrust() {
  settings::Settings s = settings::Global();
  return {s.AuthenticodeRevocation, s.AllowedThumbprints};
}

}  // namespace rix::common::verify
