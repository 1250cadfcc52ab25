// `doctor`: diagnoses the managed installation and repairs what it can.
#pragma once

#include <string>
#include <vector>

#include "commands/flags.h"
#include "common/errors/errors.h"

namespace rix::sync::commands {

struct Doctor {
  std::vector<std::string> Checks;
  bool Autofix = false;
  bool List = false;
  bool JSON = false;

  void declare(Flags& flags) {
    flags.positional(Checks, "checks", "Specific checks to run. If not specified, all checks will be run.");
    flags.flag(Autofix, "autofix", "Automatically fix issues when possible.");
    flags.flag(List, "list", "List all available checks without running them.");
    flags.flag(JSON, "json", "Output results in JSON format.");
  }
  [[nodiscard]] Status Run() const;
};

}  // namespace rix::sync::commands
