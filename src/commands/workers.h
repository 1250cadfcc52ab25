// What the commands hand their workers and what they do with the answer:
// one row per worker. A command runs its worker through runWorker and only
// decides what its own follow-up is.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/errors/errors.h"
#include "worker/worker.h"

namespace rix::sync::commands {

struct WorkerContract {
  std::string_view file;         // under the sync root ("checks" files are named by the caller)
  bool syncEnvironment = false;  // the SYNC_ variables of the parser variables
  // Printed on standard output when the worker fails, with the error as the
  // last argument (a check's name comes first); the command goes on.
  std::string_view errorFormat;
  // Printed when the worker asks to stop (its name as the argument); empty
  // when nothing is printed.
  std::string_view stopFormat;
};

namespace contracts {
inline constexpr WorkerContract kUpdate{"update.dll", false, "failed to run update worker: {}\n", ""};
inline constexpr WorkerContract kNews{"news.dll", true, "Failed to run news worker: {}\n", ""};
inline constexpr WorkerContract kReleases{"releases.dll", true, "failed to run release worker: {}\n", ""};
// The upgrade worker's failure is reported with the update worker's words.
inline constexpr WorkerContract kUpgrade{"upgrade.dll", false, "failed to run update worker: {}\n", ""};
inline constexpr WorkerContract kSubscription{"subscription.dll", true, "Failed to run subscription worker: {}\n", ""};
inline constexpr WorkerContract kCheck{"", false, "warning: check {} failed: {}\n", "Check {} requested stop.\n"};
}  // namespace contracts

enum class WorkerOutcome {
  NotRun,    // no such file, or a directory: nothing was run or printed
  Continue,  // the worker returned true, or failed (its failure printed)
  Stop,      // the worker asked the command to stop
};

// Runs the worker at `path` under `contract` with `config`. `name` is the
// check's name for the check contract's messages.
WorkerOutcome runWorker(const WorkerContract& contract, const std::filesystem::path& path,
                        const worker::Config& config, std::string_view name = {});

// The same for a worker file of the sync root named by the contract; a sync
// root that cannot be resolved is returned as the error.
[[nodiscard]] Result<WorkerOutcome> runSyncWorker(const WorkerContract& contract, const worker::Config& config);

}  // namespace rix::sync::commands
