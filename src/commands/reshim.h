// `reshim`: recreates the shims of globally installed Node.js modules by
// running the manager's reshim.exe while the shim directory is unlocked.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "commands/flags.h"
#include "common/errors/errors.h"

namespace rix::sync::commands {

struct Reshim {
  bool Silent = false;

  void declare(Flags& flags) { flags.flag(Silent, "silent", "Suppress reshim console output."); }
  [[nodiscard]] Status Run() const;
};

// The install root as the runtime layout reads it: the `root` setting of
// the current record, trimmed, %NAME% references expanded, cleaned. "." when
// the setting is blank.
std::filesystem::path runtimeInstallRoot();

struct RuntimeShimPaths {
  std::filesystem::path shimDir;  // <data root>/.shim
  std::filesystem::path proxy;    // <data root>/proxy.exe
};
// "install root is not configured" when the install root is empty or ".".
[[nodiscard]] Result<RuntimeShimPaths> runtimeShimPaths();

// Runs reshim.exe (beside the running executable) with `args`, its output on
// the tool's own streams, while the shim directory and proxy are writable.
[[nodiscard]] Status runReshimExecutable(const std::vector<std::string>& args);

}  // namespace rix::sync::commands
