#include "commands/subscribe.h"

#include "build/build_config.h"
#include "commands/windows_version.h"
#include "commands/workers.h"
#include "platform/user_name.h"

namespace rix::sync::commands {

// The address goes to the worker unchecked: checking it is the worker's
// part, through the verification module.
Status Subscribe::Run(const Context&, const Vars&) const {
  const worker::Config config{
      {"email", Email},
      {"name", platform::userDisplayName()},
      {"signupURL", build::kSignupUrl},
      {"os", "windows"},
      {"os_build", winMajorVersion()},
  };
  TRY(runSyncWorker(contracts::kSubscription, config));
  return {};
}

}  // namespace rix::sync::commands
