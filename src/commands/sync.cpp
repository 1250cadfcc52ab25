#include "commands/sync.h"

namespace rix::sync::commands {

Status Sync::Run(const Context&, const Vars&) const { return common::errors::fail("sync is not available yet"); }

}  // namespace rix::sync::commands
