/*
 * Tests Worker::Run across its script forms and the continue flag it returns. The forms are an
 * expression, a function, or a module that may define run. The tests also cover how failures
 * surface as error messages, which configuration keys a script sees, the environment a worker
 * builds, and moving one worker into another. SyncEnvars is tested for turning name maps into
 * SYNC_ variables, and the free worker::Run for taking either a file path or script text. Each
 * case creates its own worker, so globals set by one case cannot reach the next.
 */
#include "worker/worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/matchers.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace rix::sync::worker {
namespace {

using ::testing::HasSubstr;
using engine::HostList;
using engine::HostMap;
using engine::HostRecord;
using rix::testing::FailedWithMessage;
using rix::testing::Succeeded;

Worker newWorker() {
  Result<Worker> w = Worker::New();
  EXPECT_THAT(w, Succeeded());
  return std::move(*w);
}

// A global of the worker's context after a run, as JSON.
std::string globalJson(Worker& w, std::string_view name) {
  Result<engine::Value> v = w.context().getGlobal(name);
  if (!v) return "error: " + v.error().message();
  // A global that is missing reads as undefined and is reported as such, separately from a value
  // that toJson cannot serialise.
  if (v->isUndefined()) return "undefined";
  return w.context().toJson(v->get()).value_or("unserialisable");
}

// The scripts below compare against these values, answer 42 and settings.root C:\rix. They return
// false only when the configuration arrived intact.
const Config kConfig{{"answer", 42}, {"settings", HostRecord().add("root", "C:\\rix")}};

// The flag is false only when a plain function, or a module's synchronous run, returns the boolean
// false. Bare expressions, async results, strings, symbols, bigints, proxies and undefined all
// mean continue. The long chain shows that top-level await is drained through 10000 promise steps
// before run is called.
TEST(WorkerRun, TheContinueFlagOfEachScriptForm) {
  const struct {
    const char* name;
    const char* source;
    bool flag;
  } cases[] = {
      {"arrow function", "cfg => cfg.answer !== 42", false},
      {"function expression", "  function (cfg) { return cfg.settings.root !== 'C:\\\\rix'; }\n", false},
      {"arrow function saying continue", "cfg => true", true},
      {"module with run", "const limit = 42;\nfunction run(cfg) { return cfg.answer !== limit; }", false},
      {"module reading the config global", "'use strict';\nfunction run() { return __rix_sync_config__.answer !== 42; }",
       false},
      {"lone function declaration", "function run(cfg) { return typeof __rix_sync_config__ !== 'undefined'; }", false},
      {"module without run", "const x = 1;\nglobalThis.y = x + 1;", true},
      {"object literal", "{ a: 1, b: [false] }", true},
      {"number", "0", true},
      {"expression false", "false", true},
      {"async run", "async function run() { return false; }", true},
      {"async arrow function", "async cfg => false", true},
      {"run returning a symbol", "function run() { return Symbol('x'); }", true},
      {"run returning a bigint", "function run() { return 0n; }", true},
      {"run returning a proxy", "function run() { return new Proxy({}, { get() { throw 1; } }); }", true},
      {"run returning undefined", "function run() {}", true},
      {"run returning the text false", "function run() { return 'false'; }", true},
      {"a long promise chain", "let n = 0; const step = () => ++n < 10000 ? Promise.resolve().then(step) : n;\n"
                               "await step(); function run() { return n !== 10000; }", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Worker w = newWorker();
    EXPECT_THAT(w.Run(c.source, kConfig), ::testing::Optional(c.flag));
  }
}

// Error messages contain the error's class and text. A promise that never settles gets a message
// naming the module, run, or script.js. A runaway recursion reports a stack overflow. A thrown
// non-Error value is turned into text, or into a fixed message when turning it into text itself
// throws.
TEST(WorkerRun, FailuresReachTheCallerAsErrors) {
  const struct {
    const char* name;
    const char* source;
    const char* error;
  } cases[] = {
      {"throwing module", "throw new Error('boom');", "Error: boom"},
      {"syntax error", "function (", "SyntaxError"},
      {"throwing function", "cfg => { throw new RangeError('bad config'); }", "RangeError: bad config"},
      {"throwing run", "function run() { return null.x; }", "TypeError"},
      {"rejected async run", "async function run() { await 0; throw new Error('late'); }", "Error: late"},
      {"rejected async function", "async cfg => { throw new Error('later'); }", "Error: later"},
      {"top-level await that never settles", "await new Promise(() => {});",
       "module script.js did not finish: it waits on a promise that never settles"},
      {"run that never settles", "let never = new Promise(() => {});\nasync function run() { await never; }",
       "run did not finish: it waits on a promise that never settles"},
      {"function that never settles", "async cfg => { await new Promise(() => {}); }",
       "script.js did not finish: it waits on a promise that never settles"},
      {"promise resolved with itself", "let resolve; const p = new Promise(r => resolve = r); resolve(p); await p;",
       "TypeError"},
      {"deep recursion in run", "function f() { return f() + 1; }\nfunction run() { return f(); }",
       "InternalError: stack overflow"},
      {"deep recursion in a function", "function f(cfg) { return f(cfg) + 1; }", "InternalError: stack overflow"},
      {"thrown symbol", "throw Symbol('odd');", "Symbol(odd)"},
      {"thrown object that cannot print", "throw { toString() { throw 1; } };",
       "a thrown value that cannot be converted to text"},
      {"import of an unknown module", "import x from 'nowhere';", "could not load module 'nowhere'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Worker w = newWorker();
    EXPECT_THAT(w.Run(c.source, kConfig), FailedWithMessage(HasSubstr(c.error)));
  }
}

// A function sees exactly the two configuration keys. A module's run sees them both through its
// parameter and through __rix_sync_config__, which is why they are listed twice. With no
// configuration, cfg is an empty object rather than undefined.
TEST(WorkerRun, TheConfigurationCarriesExactlyItsKeys) {
  for (const char* source : {
           "cfg => { globalThis.keys = Object.getOwnPropertyNames(cfg); }",
           "'module';\nfunction run(cfg) { globalThis.keys = Object.getOwnPropertyNames(cfg).concat("
           "Object.getOwnPropertyNames(__rix_sync_config__)); }",
       }) {
    SCOPED_TRACE(source);
    Worker w = newWorker();
    ASSERT_THAT(w.Run(source, kConfig), ::testing::Optional(true));
    // The 'module' directive on the first line is how this test tells its two sources apart.
    const bool module = std::string_view(source).starts_with("'module'");
    EXPECT_EQ(globalJson(w, "keys"),
              module ? R"(["answer","settings","answer","settings"])" : R"(["answer","settings"])");
  }
  Worker w = newWorker();
  ASSERT_THAT(w.Run("cfg => { globalThis.keys = Object.getOwnPropertyNames(cfg); }"), Succeeded());
  EXPECT_EQ(globalJson(w, "keys"), "[]");
}

// A bare object literal is evaluated without a configuration, and leaves neither
// __rix_sync_config__ nor __rix_sync_continue__ behind as globals.
TEST(WorkerRun, AnExpressionThatIsNoFunctionGetsNoConfiguration) {
  Worker w = newWorker();
  ASSERT_THAT(w.Run("{ a: 1 }", kConfig), ::testing::Optional(true));
  EXPECT_EQ(globalJson(w, "__rix_sync_config__"), "undefined");
  EXPECT_EQ(globalJson(w, "__rix_sync_continue__"), "undefined");
}

TEST(WorkerRun, AFailingExpressionRunsOnce) {
  Worker w = newWorker();
  EXPECT_THAT(w.Run("(globalThis.count = (globalThis.count || 0) + 1, missing.x)"),
              FailedWithMessage("ReferenceError: 'missing' is not defined"));
  // A count of 1 shows that the failing expression was evaluated only once, not tried again in
  // another script form.
  EXPECT_EQ(globalJson(w, "count"), "1");
}

// Env entries replace process variables of the same name and add new ones, while process-only
// variables are kept. environment() is read after Run.
TEST(WorkerRun, TheEnvironmentIsTheProcessEnvironmentWithEnvOnTop) {
  rix::testing::ScopedEnv env;
  env.set("SYNC_TEST_FROM_PROCESS", "process").set("SYNC_TEST_CLASH", "process");
  Worker w = newWorker();
  w.Env = {{"SYNC_TEST_CLASH", "worker"}, {"SYNC_APP", "sync"}};
  ASSERT_THAT(w.Run("true"), Succeeded());
  const Environment& e = w.environment();
  EXPECT_EQ(e.at("SYNC_TEST_FROM_PROCESS"), "process");
  EXPECT_EQ(e.at("SYNC_TEST_CLASH"), "worker");
  EXPECT_EQ(e.at("SYNC_APP"), "sync");
}

TEST(WorkerRun, AMovedWorkerKeepsItsEngine) {
  Worker w = newWorker();
  ASSERT_THAT(w.Run("globalThis.kept = 1;"), Succeeded());
  Worker other = newWorker();
  // Assigning over other discards other's own engine. The globals set by w's script stay with the
  // engine that was moved in.
  other = std::move(w);  // the replaced engine goes as a whole
  EXPECT_EQ(globalJson(other, "kept"), "1");
  EXPECT_THAT(other.Run("cfg => false"), ::testing::Optional(false));
}

// Names are upper-cased and prefixed with SYNC_, and a later map wins a clash. Here aumid and
// AUMID both become SYNC_AUMID, and the later map's B is kept.
TEST(SyncEnvars, PrefixesUpperCasedNamesAndLaterMapsWin) {
  const std::map<std::string, std::string> parser{{"app", "sync"}, {"buildTime", "2026-04-07"}, {"aumid", "A"}};
  const std::map<std::string, std::string> later{{"AUMID", "B"}};
  EXPECT_EQ(SyncEnvars(parser, later),
            (Environment{{"SYNC_APP", "sync"}, {"SYNC_AUMID", "B"}, {"SYNC_BUILDTIME", "2026-04-07"}}));
  EXPECT_TRUE(SyncEnvars().empty());
}

// The file's name appears in the stack trace, which shows the script is loaded under its own file
// name rather than script.js.
TEST(PackageRun, RunsAFileUnderItsOwnName) {
  rix::testing::TempDir dir;
  const auto file = dir.write("checks/my-check.js", "function run(cfg) { throw new Error(new Error().stack); }");
  EXPECT_THAT(worker::Run(file.string(), {}, kConfig), FailedWithMessage(HasSubstr("my-check.js")));
  const auto stop = dir.write("stop.js", "cfg => cfg.answer !== 42");
  EXPECT_THAT(worker::Run(stop.string(), {}, kConfig), ::testing::Optional(false));
}

// Text that is not an existing file runs as a script named script.js. A missing .js path or a
// directory fails with an error instead of being run as text.
TEST(PackageRun, TextThatNamesNoFileIsTheScript) {
  rix::testing::TempDir dir;
  EXPECT_THAT(worker::Run("cfg => cfg.answer !== 42", {}, kConfig), ::testing::Optional(false));
  EXPECT_THAT(worker::Run("() => { throw new Error(new Error().stack); }"), FailedWithMessage(HasSubstr("script.js")));
  EXPECT_THAT(worker::Run((dir.path() / "missing.js").string()), FailedWithMessage(HasSubstr("Error")));
  EXPECT_THAT(worker::Run(dir.path().string()), FailedWithMessage(HasSubstr("Error")));  // a directory is no file
}

// A name ending in .dll, in any letter case, is refused before it runs. A .dll in a directory name
// does not count.
TEST(PackageRun, APayloadPathNeverRunsUnverified) {
  rix::testing::TempDir dir;
  for (const char* name : {"update.dll", "CHECK.DLL", "news.Dll"}) {
    SCOPED_TRACE(name);
    const auto file = dir.write(name, "cfg => false");
    EXPECT_THAT(worker::Run(file.string()),
                FailedWithMessage(::testing::StartsWith("untrusted sync worker \"" + std::string(name) + "\"")));
  }
  // Only the last path element decides.
  const auto plain = dir.write("tools.dll/worker.js", "cfg => false");
  EXPECT_THAT(worker::Run(plain.string()), ::testing::Optional(false));
}

}  // namespace
}  // namespace rix::sync::worker
