// `releases`: tells about a newer release of the manager.
#pragma once

#include "commands/context.h"
#include "commands/date_time.h"
#include "commands/flags.h"
#include "commands/vars.h"
#include "common/errors/errors.h"

namespace rix::sync::commands {

struct Updates {
  DateTime Since;  // accepted and shown in help; the feed check does not use it

  void declare(Flags& flags) { flags.flag(Since, "since", "Show updates released since the specified date."); }
  [[nodiscard]] Status Run(const Context& ctx, const Vars& vars) const;
};

}  // namespace rix::sync::commands
