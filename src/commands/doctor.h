// `doctor`: diagnoses the managed installation and repairs what it can.
#pragma once

#include <filesystem>
#include <set>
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

// Whether the sync directory is due an update first: the last sync is
// missing, unreadable, or more than 24 hours ago.
bool shouldRunUpdateBeforeDoctor();

// The two report blocks; with `listOnly` nothing is printed.
[[nodiscard]] Status reportVerifyCacheDoctor(const std::filesystem::path& dataRoot, bool autofix, bool listOnly);
[[nodiscard]] Status reportRuntimeACLDoctor(const std::filesystem::path& dataRoot, bool autofix, bool listOnly);

// The check files of a listing (file names in name order, directories
// excluded) that the allowlist admits, each lower-cased name once,
// "core.dll" first and the rest by lower-cased name. Files that are not
// admitted are named in `skipped`.
std::vector<std::string> orderChecks(const std::vector<std::string>& files, const std::set<std::string>& allowlist,
                                     std::vector<std::string>& skipped);

}  // namespace rix::sync::commands
