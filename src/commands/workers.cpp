/*
 * Runs a worker file with the environment and messages its contract sets, and turns its answer
 * into an outcome that the calling command acts on. runSyncWorker first resolves the contract's
 * file under the sync root.
 */
#include "commands/workers.h"

#include <system_error>

#include <fmt/format.h>

#include "commands/print.h"
#include "commands/roots.h"
#include "commands/vars.h"

namespace rix::sync::commands {

WorkerOutcome runWorker(const WorkerContract& contract, const std::filesystem::path& path,
                        const worker::Config& config, std::string_view name) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // A missing path, a status that cannot be read, or a directory gives NotRun before anything is
  // printed.
  if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) return WorkerOutcome::NotRun;

  const worker::Environment env = contract.syncEnvironment ? worker::SyncEnvars(parserVariables()) : worker::Environment{};
  Result<bool> proceed = worker::Run(path.string(), env, config);
  if (!proceed) {
    // The check contract's format takes the name first, so a non-empty name selects the
    // two-argument form.
    print(name.empty() ? fmt::format(fmt::runtime(contract.errorFormat), proceed.error().message())
                       : fmt::format(fmt::runtime(contract.errorFormat), name, proceed.error().message()));
    return WorkerOutcome::Continue;
  }
  if (*proceed) return WorkerOutcome::Continue;
  if (!contract.stopFormat.empty()) print(fmt::format(fmt::runtime(contract.stopFormat), name));
  return WorkerOutcome::Stop;
}

Result<WorkerOutcome> runSyncWorker(const WorkerContract& contract, const worker::Config& config) {
  ASSIGN_OR_RETURN(std::filesystem::path path, syncAssetPath({contract.file}));
  return runWorker(contract, path, config);
}

}  // namespace rix::sync::commands
