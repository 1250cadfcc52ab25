#include "commands/subscribe.h"

namespace rix::sync::commands {

Status Subscribe::Run(const Context&, const Vars&) const { return common::errors::fail("subscribe is not available yet"); }

}  // namespace rix::sync::commands
