#include "common/verify/configured.h"

namespace rix::common::verify {

// The settings record is read here and nowhere else in this package. Until
// common/settings is linked in, these are that record's defaults for a
// registry without values.
ConfiguredTrust configuredTrust() { return {"online", {}}; }

}  // namespace rix::common::verify
