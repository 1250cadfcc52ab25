// `reshim`: recreates the shims of globally installed Node.js modules.
#pragma once

#include "commands/flags.h"
#include "common/errors/errors.h"

namespace rix::sync::commands {

struct Reshim {
  bool Silent = false;

  void declare(Flags& flags) { flags.flag(Silent, "silent", "Suppress reshim console output."); }
  [[nodiscard]] Status Run() const;
};

}  // namespace rix::sync::commands
