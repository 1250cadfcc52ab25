/*
 * Tests the where global that worker scripts see. SetUp writes a small PE image as bin/node.exe in
 * a temporary directory and sets PATH to just that bin directory, and it does this before the
 * Worker is created. The where helper wraps each expression in an arrow function that turns an
 * Error result into "Error: message" text and anything else into JSON. This lets the tests tell
 * results that are returned as errors apart from evaluations that throw.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/matchers.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/tiny_pe.h"
#include "worker/worker.h"

namespace rix::sync::worker {
namespace {

using rix::testing::Succeeded;

class WhereGlobalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = dir_.write("bin/node.exe", rix::testing::tinyPeImage()).string();
    env_.set("PATH", (dir_.path() / "bin").string());
    Result<Worker> w = Worker::New();
    ASSERT_THAT(w, Succeeded());
    // The worker is held in an optional because it can only be obtained from the Result that
    // Worker::New returns, and only once that Result has succeeded.
    worker_.emplace(std::move(*w));
  }

  // `expression` evaluated by a script, shown as "Error: message" for an
  // Error object and as JSON otherwise.
  std::string where(const std::string& expression) {
    engine::Context& ctx = worker_->context();
    Result<engine::Value> v = ctx.evalScript(
        "(() => { const r = " + expression + "; return r instanceof Error ? 'Error: ' + r.message : JSON.stringify(r); })()",
        "test.js");
    // A thrown evaluation is reported with a "thrown: " prefix, which keeps it distinct from Error
    // objects that where returns.
    if (!v) return "thrown: " + v.error().message();
    // A value that cannot be turned into text shows as "?".
    return ctx.toString(v->get()).value_or("?");
  }

  rix::testing::TempDir dir_;
  rix::testing::ScopedEnv env_;
  std::string exe_;
  std::optional<Worker> worker_;
};

TEST_F(WhereGlobalTest, FindsExecutablesOrReturnsAnEmptyArray) {
  // A found executable comes back as its exact path in a one-element array. The name is trimmed of
  // surrounding whitespace, and no extension is added, so plain node finds nothing.
  EXPECT_EQ(where("where('node.exe')"), "[\"" + exe_ + "\"]");
  EXPECT_EQ(where("where('  node.exe\\t')"), "[\"" + exe_ + "\"]");
  EXPECT_EQ(where("where('node')"), "[]");
  // Neither a wildcard pattern nor a non-string entry excludes the file, while the file's exact
  // path does, as the next line shows.
  EXPECT_EQ(where("where('node.exe', { except: ['*/bin/node.exe', 7] })"), "[\"" + exe_ + "\"]");  // ignored
  EXPECT_EQ(where("where('node.exe', { except: ['" + exe_ + "'] })"), "[]");
  // Options with wrong types or unused values, such as a string timeout or a numeric
  // follow_symlinks, leave the result unchanged.
  EXPECT_EQ(where("where('node.exe', { all: false, recursive: false, timeout: '1', follow_symlinks: 1 })"),
            "[\"" + exe_ + "\"]");
}

TEST_F(WhereGlobalTest, BadArgumentsComeBackAsErrorObjects) {
  // Each bad call comes back as an Error object, not a throw. The cases are a missing or blank
  // name, options that are not an object (null included), and options that cannot be parsed: a
  // cyclic object, a BigInt, or a function.
  const struct {
    const char* call;
    const char* result;
  } cases[] = {
      {"where()", "Error: where requires 1 argument: <executable_name>"},
      {"where('  ')", "Error: where requires 1 argument: <executable_name> (cannot be empty)"},
      {"where('node.exe', 1)", "Error: where options argument must be an object"},
      {"where('node.exe', null)", "Error: where options argument must be an object"},
      {"where('node.exe', (() => { const o = {}; o.o = o; return o; })())",
       "Error: invalid where options argument: failed to parse object"},
      {"where('node.exe', { timeout: 1n })", "Error: invalid where options argument: failed to parse object"},
      {"where('node.exe', () => 1)", "Error: invalid where options argument: failed to parse object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(where(c.call), c.result);
  }
}

TEST_F(WhereGlobalTest, ATimedOutLookupIsPrintedAndReturnedAsAnError) {
  ::testing::internal::CaptureStderr();
  // A timeout of 1 is expected to run out. Both the stderr line and the returned Error quote the
  // name as it was given, leading space included.
  const std::string result = where("where(' node.exe', { timeout: 1 })");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), " node.exe not found: operation timed out\n");
  EXPECT_EQ(result, "Error:  node.exe not found");
}

}  // namespace
}  // namespace rix::sync::worker
