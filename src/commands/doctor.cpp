#include "commands/doctor.h"

namespace rix::sync::commands {

Status Doctor::Run() const { return common::errors::fail("doctor is not available yet"); }

}  // namespace rix::sync::commands
