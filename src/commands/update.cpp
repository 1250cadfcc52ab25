#include "commands/update.h"

namespace rix::sync::commands {

Status Update::Run() const { return common::errors::fail("update is not available yet"); }

}  // namespace rix::sync::commands
