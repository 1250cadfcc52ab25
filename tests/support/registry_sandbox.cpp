#include "support/registry_sandbox.h"

namespace rix::testing {

RegistrySandbox::RegistrySandbox() { env_.set("RIX_REGISTRY_DIR", dir_.path().string()); }

}  // namespace rix::testing
