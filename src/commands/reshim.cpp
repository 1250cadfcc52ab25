#include "commands/reshim.h"

namespace rix::sync::commands {

Status Reshim::Run() const { return common::errors::fail("reshim is not available yet"); }

}  // namespace rix::sync::commands
