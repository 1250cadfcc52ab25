#include "commands/news.h"

namespace rix::sync::commands {

Status News::Run(const Context&, const Vars&) const { return common::errors::fail("news is not available yet"); }

}  // namespace rix::sync::commands
