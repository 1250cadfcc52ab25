// `subscribe`: signs an e-mail address up for the newsletter.
#pragma once

#include <string>

#include "commands/context.h"
#include "commands/flags.h"
#include "commands/vars.h"
#include "common/errors/errors.h"

namespace rix::sync::commands {

struct Subscribe {
  std::string Email;

  void declare(Flags& flags) { flags.positional(Email, "address", "The email address to subscribe with."); }
  [[nodiscard]] Status Run(const Context& ctx, const Vars& vars) const;
};

}  // namespace rix::sync::commands
