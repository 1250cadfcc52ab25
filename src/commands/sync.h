// `sync` (hidden, run in the background): news and releases together.
#pragma once

#include "commands/context.h"
#include "commands/flags.h"
#include "commands/vars.h"
#include "common/errors/errors.h"

namespace rix::sync::commands {

struct Sync {
  void declare(Flags&) {}
  [[nodiscard]] Status Run(const Context& ctx, const Vars& vars) const;
};

}  // namespace rix::sync::commands
