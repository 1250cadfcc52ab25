// The build time changes with every configure. It lives here alone, so a new
// one recompiles this file and nothing that reads the other build values.
#include "build/build_config.h"

namespace rix::build {

constinit const std::string_view kBuildTime = SYNC_BUILD_TIME;

}  // namespace rix::build
