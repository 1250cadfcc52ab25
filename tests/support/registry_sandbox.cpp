#include "support/registry_sandbox.h"

#include <cstdlib>

namespace rix::testing {

RegistrySandbox::RegistrySandbox() {
  if (const char* old = std::getenv("RIX_REGISTRY_DIR")) previous_ = old;
  ::setenv("RIX_REGISTRY_DIR", dir_.path().c_str(), 1);
}

RegistrySandbox::~RegistrySandbox() {
  if (previous_) {
    ::setenv("RIX_REGISTRY_DIR", previous_->c_str(), 1);
  } else {
    ::unsetenv("RIX_REGISTRY_DIR");
  }
}

}  // namespace rix::testing
