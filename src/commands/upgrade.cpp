#include "commands/upgrade.h"

namespace rix::sync::commands {

Status Upgrade::Run() const { return common::errors::fail("upgrade is not available yet"); }

}  // namespace rix::sync::commands
