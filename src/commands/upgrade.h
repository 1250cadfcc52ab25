// `upgrade`: upgrades the manager to its latest release.
#pragma once

#include <string>

#include "commands/flags.h"
#include "common/errors/errors.h"

namespace rix::sync::commands {

struct Upgrade {
  bool Check = false;
  std::string Payload = "payload.cbor";  // accepted and shown in help; the upgrade does not read it

  void declare(Flags& flags) {
    flags.flag(Check, "check", "Check for updates without performing the upgrade.");
    flags.flag(Payload, "payload", "Path to encrypted upgrade payload (.cbor).");
  }
  [[nodiscard]] Status Run() const;
};

}  // namespace rix::sync::commands
