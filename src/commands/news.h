// `news`: shows new items of the news feed as desktop notifications.
#pragma once

#include "commands/context.h"
#include "commands/date_time.h"
#include "commands/flags.h"
#include "commands/vars.h"
#include "common/errors/errors.h"

namespace rix::sync::commands {

struct News {
  DateTime Since;

  void declare(Flags& flags) { flags.flag(Since, "since", "Show news published since the specified date."); }
  [[nodiscard]] Status Run(const Context& ctx, const Vars& vars) const;
};

}  // namespace rix::sync::commands
