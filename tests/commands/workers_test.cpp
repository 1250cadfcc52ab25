/*
 * Runs runWorker on script files written into a temporary directory and captures standard output
 * to check each WorkerContract's wording and outcome. A missing path or a directory is not run and
 * prints nothing. A throwing script prints the contract's own failure line, and for kUpdate the
 * outcome is Continue. A script that returns false gives Stop, and only kCheck prints a line for
 * it.
 */
#include "commands/workers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace rix::sync::commands {
namespace {

namespace fs = std::filesystem;

class WorkersTest : public ::testing::Test {
 protected:
  fs::path script(const std::string& name, const std::string& text) {
    const fs::path path = dir_.path() / name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is returned.
    std::ofstream(path) << text;
    return path;
  }
  // The outcome and what the run printed on standard output.
  std::pair<WorkerOutcome, std::string> run(const WorkerContract& contract, const fs::path& path,
                                            std::string_view name = {}) {
    ::testing::internal::CaptureStdout();
    // The name is used only in messages that mention it, such as kCheck's.
    const WorkerOutcome outcome = runWorker(contract, path, {}, name);
    return {outcome, ::testing::internal::GetCapturedStdout()};
  }
  rix::testing::TempDir dir_;
};

TEST_F(WorkersTest, AMissingFileOrADirectoryIsNotRunAndNothingIsPrinted) {
  // A directory named like a worker file must also count as not runnable.
  fs::create_directory(dir_.path() / "news.dll");
  for (const fs::path& path : {dir_.path() / "missing.dll", dir_.path() / "news.dll"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(run(contracts::kNews, path), std::make_pair(WorkerOutcome::NotRun, std::string()));
  }
}

// The wording differs by contract in capitalisation and noun. kUpgrade uses the same "update
// worker" line as kUpdate, and kReleases says "release".
TEST_F(WorkersTest, EachContractReportsFailuresAndStopsInItsOwnWords) {
  const fs::path failing = script("fail.js", "(config) => { throw new Error('boom'); }");
  const fs::path stopping = script("stop.js", "(config) => false");
  EXPECT_EQ(run(contracts::kUpdate, failing),
            std::make_pair(WorkerOutcome::Continue, std::string("failed to run update worker: Error: boom\n")));
  EXPECT_EQ(run(contracts::kNews, failing).second, "Failed to run news worker: Error: boom\n");
  EXPECT_EQ(run(contracts::kReleases, failing).second, "failed to run release worker: Error: boom\n");
  EXPECT_EQ(run(contracts::kUpgrade, failing).second, "failed to run update worker: Error: boom\n");
  EXPECT_EQ(run(contracts::kSubscription, failing).second, "Failed to run subscription worker: Error: boom\n");
  EXPECT_EQ(run(contracts::kCheck, failing, "core.dll").second, "warning: check core.dll failed: Error: boom\n");

  EXPECT_EQ(run(contracts::kNews, stopping), std::make_pair(WorkerOutcome::Stop, std::string()));
  EXPECT_EQ(run(contracts::kCheck, stopping, "core.dll"),
            std::make_pair(WorkerOutcome::Stop, std::string("Check core.dll requested stop.\n")));
}

}  // namespace
}  // namespace rix::sync::commands
