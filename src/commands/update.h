// `update`: brings the sync directory up to date with the asset server.
#pragma once

#include "commands/flags.h"
#include "common/errors/errors.h"

namespace rix::sync::commands {

struct Update {
  void declare(Flags&) {}
  [[nodiscard]] Status Run() const;
};

}  // namespace rix::sync::commands
