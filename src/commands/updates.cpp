#include "commands/updates.h"

namespace rix::sync::commands {

Status Updates::Run(const Context&, const Vars&) const { return common::errors::fail("releases is not available yet"); }

}  // namespace rix::sync::commands
