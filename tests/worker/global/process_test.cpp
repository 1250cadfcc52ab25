// `process.env` as worker scripts see it.
#include "worker/global/process.h"

#include <gtest/gtest.h>

#include "support/matchers.h"
#include "support/scoped_env.h"
#include "worker/worker.h"

namespace rix::sync::worker {
namespace {

using rix::testing::Succeeded;

TEST(ProcessEnvTest, ToolEnvironmentUnderTheWorkersVariables) {
  rix::testing::ScopedEnv env;
  // SYNC_APP is also set in the worker's Env below, so the worker's value must win; the two
  // spellings of one name check that lookups keep case, and "a=b" checks that a value holding '='
  // arrives whole.
  env.set("SYNC_APP", "from-tool").set("RIX_ONLY_TOOL", "a=b").set("rix_only_tool", "lower");
  Result<Worker> w = Worker::New();
  ASSERT_THAT(w, Succeeded());
  // These variables are laid over the tool's environment for each run, replacing the tool's
  // SYNC_APP.
  w->Env = {{"SYNC_APP", "sync"}, {"SYNC_VERSION", "20260407"}};
  ASSERT_THAT(w->Run(R"(
      const e = process.env;
      globalThis.seen = JSON.stringify([e.SYNC_APP, e.SYNC_VERSION, e.RIX_ONLY_TOOL, e.rix_only_tool,
                                        e.Rix_Only_Tool, Object.keys(process), typeof e.PATH]);
      process.env.SYNC_APP = 'changed';
      process.env.ADDED = '1';)"),
              Succeeded());
  Result<engine::Value> seen = w->context().getGlobal("seen");
  ASSERT_THAT(seen, Succeeded());
  // An absent name is undefined, which JSON.stringify writes as null inside an array; `process`
  // exposes only env, and PATH still comes through from the tool.
  EXPECT_EQ(w->context().toString(seen->get()).value_or(""),
            R"(["sync","20260407","a=b","lower",null,["env"],"string"])");

  // Each run starts from the environment again.
  ASSERT_THAT(w->Run("globalThis.seen = [process.env.SYNC_APP, 'ADDED' in process.env].join();"), Succeeded());
  // The first run's change to SYNC_APP and its added ADDED did not carry over.
  seen = w->context().getGlobal("seen");
  EXPECT_EQ(w->context().toString(seen->get()).value_or(""), "sync,false");
}

}  // namespace
}  // namespace rix::sync::worker
