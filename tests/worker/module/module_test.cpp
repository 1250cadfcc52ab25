/*
 * Checks that one Module table drives both the native globals registered in a context and the
 * JavaScript module text generated for it. demo() builds a table with an exported sync row, a row
 * with an empty export name that stays a global only, a row wrapped by a function from the
 * module's own script, an async row, and a constant. SetUp registers that table in the fixture's
 * context before each test. The first test compares moduleSource line by line and reads the
 * globals' names; the second imports the module from a script both by name and through its default
 * object.
 */
#include "worker/module/module.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/matchers.h"
#include "worker/engine/context_fixture.h"

namespace rix::sync::worker::module {
namespace {

using engine::Args;
using engine::Call;
using engine::Context;
using engine::Value;
using rix::testing::Succeeded;

// Returns its first argument as a string, or "" when there is none; every row shares it, so
// differing results come only from wrapping.
Result<Value> echo(Context& ctx, const Args& args) { return ctx.newString(engine::stringArg(args, 0).value_or("")); }

// Every kind of row: exported as it is, kept global only, wrapped by the
// module's script, asynchronous; and a constant.
const Module& demo() {
  // Function-local static, built once and returned by reference, so Register and moduleSource read
  // the same table in every test.
  static const Module m{
      .name = "demo",
      .word = "Demo",
      .operations =
          {
              {"echo", "Echo", Call::Sync, echo},
              {"", "Secret", Call::Sync, echo},
              {"loud", "Loud", Call::Sync, echo, "shout"},
              {"later", "Later", Call::Async, echo},
          },
      .script = "const shout = (f) => (...args) => f(...args).toUpperCase() + '!';",
      .constants = {{"ANSWER", "42"}},
  };
  return m;
}

class ModuleTest : public engine::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    if (HasFatalFailure()) return;
    // A failed registration stops the test before any script runs.
    ASSERT_THAT(Register(*ctx_, demo()), Succeeded());
  }

  // Runs a module that leaves its answer in `out`.
  std::string run(std::string_view source) {
    // Evaluates as a module, then reads global out as JSON; each failure turns into "error: " text
    // so EXPECT_EQ prints it.
    Result<Value> done = ctx_->evalModule(source, "test.js");
    if (!done) return "error: " + done.error().message();
    Result<Value> out = ctx_->getGlobal("out");
    if (!out) return "error: " + out.error().message();
    return ctx_->toJson(out->get()).value_or("unserialisable");
  }
};

TEST_F(ModuleTest, OneTableGivesTheGlobalsAndTheModuleText) {
  // The script comes first so shout exists before the export that calls it; the row with an empty
  // name gets no export line, and the default object lists exports in row order with constants
  // last.
  EXPECT_EQ(moduleSource(demo()),
            "const shout = (f) => (...args) => f(...args).toUpperCase() + '!';\n"
            "export const echo = qjsDemoEcho;\n"
            "export const loud = shout(qjsDemoLoud);\n"
            "export const later = qjsDemoLater;\n"
            "export const ANSWER = 42;\n"
            "export default { echo, loud, later, ANSWER };\n");
  // Globals are named "qjs" plus the module's word plus the row's word, the unexported Secret
  // included.
  EXPECT_EQ(run("globalThis.out = [qjsDemoEcho, qjsDemoSecret, qjsDemoLoud, qjsDemoLater].map(f => f.name);"),
            R"(["qjsDemoEcho","qjsDemoSecret","qjsDemoLoud","qjsDemoLater"])");
}

TEST_F(ModuleTest, ScriptsImportByNameOrThroughTheDefaultObject) {
  // loud('b') gives "B!" because shout upper-cases echo's result and appends "!"; later must be
  // awaited, and ANSWER arrives as the number 42.
  EXPECT_EQ(run("import demo, { echo, loud, later, ANSWER } from 'demo';\n"
                "globalThis.out = [echo('a'), loud('b'), await later('c'), ANSWER, Object.keys(demo),\n"
                "                  demo.echo === echo, demo.loud('d'), qjsDemoSecret('e')];"),
            R"(["a","B!","c",42,["echo","loud","later","ANSWER"],true,"D!","e"])");
  // A global kept out of the exports cannot be imported.
  EXPECT_THAT(run("import { secret } from 'demo';"), ::testing::HasSubstr("SyntaxError"));
}

}  // namespace
}  // namespace rix::sync::worker::module
