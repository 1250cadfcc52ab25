/*
 * Checks the engine wrapper on a fresh runtime and context per test: host values turned into
 * engine values, sync and async host functions, scripts and modules, imports limited to registered
 * modules, property and call helpers, and the text that thrown values become. The two helpers fold
 * every outcome into one string, eval() giving the completion value's text or "error: " and the
 * message, and module() giving "ok" or the error, so each check is a single comparison.
 */
#include "worker/engine/engine.h"

#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/matchers.h"
#include "worker/engine/context_fixture.h"

namespace rix::sync::worker::engine {
namespace {

using ::testing::HasSubstr;
using rix::testing::FailedWithMessage;
using rix::testing::Succeeded;

class EngineTest : public ContextTest {
 protected:

  // The string form of a script's completion value, or the error text.
  std::string eval(std::string_view source) {
    // The completion value is that of the script's last expression statement.
    Result<Value> v = ctx_->evalScript(source, "test.js");
    if (!v) return "error: " + v.error().message();
    // Converting to text can fail by itself, as for a Symbol, so that failure is reported too.
    Result<std::string> text = ctx_->toString(v->get());
    return text ? *text : "error: " + text.error().message();
  }

  std::string module(std::string_view source) {
    Result<Value> v = ctx_->evalModule(source, "test.js");
    // Success shows only as "ok"; a module's result value is not printed.
    return v ? "ok" : "error: " + v.error().message();
  }
};

// The string keeps its NUL, so its 7 UTF-8 bytes give length 6 (é is two bytes but one unit); 2^53
// stays exact; an empty optional becomes null; and the record keeps insertion order, zeta before
// alpha, while a map's keys come out sorted.
TEST_F(EngineTest, HostValuesBecomeEngineValuesOfTheirKind) {
  const TimePoint when = std::chrono::sys_days(std::chrono::year(2026) / 4 / 7) + std::chrono::hours(12) +
                         std::chrono::milliseconds(345);
  HostMap map{
      {"text", std::string("h\u00e9\0llo", 7)},  // NUL and UTF-8 survive
      {"yes", true},
      {"int", 42},
      {"big", std::int64_t{1} << 53},
      {"num", 1.5},
      {"none", nullptr},
      {"when", when},
      {"bytes", Bytes{0, 1, 255}},
      {"list", std::vector<std::string>{"a", "b"}},
      {"empty", HostList{}},
      {"never", std::optional<std::vector<std::string>>()},
      {"map", HostMap{{"nested", HostMap{{"deep", 1}}}}},
      {"record", HostRecord().add("zeta", 1).add("alpha", 2)},
  };
  Result<Value> v = ctx_->toValue(HostValue(map));
  ASSERT_THAT(v, Succeeded());
  ASSERT_THAT(ctx_->setGlobal("v", std::move(*v)), Succeeded());
  EXPECT_EQ(eval(R"(JSON.stringify([
      v.text.length, v.yes, v.int, v.big, v.num, v.none,
      v.when instanceof Date && v.when.toISOString(),
      v.bytes instanceof ArrayBuffer && Array.from(new Uint8Array(v.bytes)),
      v.list, v.empty, Array.isArray(v.empty), v.never, v.map.nested.deep, Object.keys(v.record)]))"),
            R"([6,true,42,9007199254740992,1.5,null,"2026-04-07T12:00:00.345Z",[0,1,255],["a","b"],[],true,null,1,["zeta","alpha"]])");
}

// The keys come out sorted, and "__proto__" becomes an own property holding the string, so the
// prototype stays Object.prototype.
TEST_F(EngineTest, AMapBecomesAnObjectWithExactlyItsKeys) {
  Result<Value> v = ctx_->toValue(HostValue(HostMap{{"b", 1}, {"a", 2}, {"__proto__", "plain"}}));
  ASSERT_THAT(v, Succeeded());
  ASSERT_THAT(ctx_->setGlobal("v", std::move(*v)), Succeeded());
  EXPECT_EQ(eval("JSON.stringify(Object.getOwnPropertyNames(v))"), R"(["__proto__","a","b"])");
  EXPECT_EQ(eval("Object.getPrototypeOf(v) === Object.prototype && v.__proto__ === 'plain'"), "true");
}

// The rows show a returned failure thrown as an Error, a C++ exception turned into an Error naming
// the function, an Error value returned and not thrown, and adapt() turning a result into an
// engine value.
TEST_F(EngineTest, HostFunctionsReturnThrowAndCatch) {
  const FunctionDef table[] = {
      {"echo", Call::Sync,
       [](Context& ctx, const Args& args) -> Result<Value> {
         // The count comes first so that missing or extra arguments show in the text.
         std::string joined = std::to_string(args.size());
         // An argument that cannot become text shows as "?" instead of failing the call.
         for (JSValueConst a : args.all()) joined += "," + ctx.toString(a).value_or("?");
         return ctx.newString(joined);
       }},
      {"failing", Call::Sync, [](Context&, const Args&) -> Result<Value> { return common::errors::fail("no such thing"); }},
      {"crashing", Call::Sync, [](Context&, const Args&) -> Result<Value> { throw std::runtime_error("kaput"); }},
      {"errorValue", Call::Sync, [](Context& ctx, const Args&) { return ctx.newError(Error("returned, not thrown")); }},
      {"adapted", Call::Sync,
       [](Context& ctx, const Args& args) { return adapt(ctx, Result<std::vector<int>>({1, 2})); }},
  };
  ASSERT_THAT(ctx_->defineFunctions(table), Succeeded());
  EXPECT_EQ(eval("echo(1, 'x', null)"), "3,1,x,null");
  EXPECT_EQ(eval("echo.name + ' ' + typeof echo"), "echo function");
  EXPECT_EQ(eval("try { failing(); 'no throw' } catch (e) { (e instanceof Error) + ' ' + e.message }"),
            "true no such thing");
  EXPECT_EQ(eval("try { crashing(); 'no throw' } catch (e) { e.message }"), "host function crashing failed: kaput");
  EXPECT_EQ(eval("const e = errorValue(); (e instanceof Error) + ' ' + e.message"), "true returned, not thrown");
  EXPECT_EQ(eval("JSON.stringify(adapted())"), "[1,2]");
  // Uncaught, the failure reaches evalScript with the Error name before the message.
  EXPECT_EQ(eval("failing()"), "error: Error: no such thing");
}

// Each call returns a Promise at once; a returned failure and a thrown C++ exception both reject
// it, with the same texts as in the sync case.
TEST_F(EngineTest, AsyncHostFunctionsSettleTheirPromise) {
  ASSERT_THAT(ctx_->defineAsyncFunction("later", [](Context& ctx, const Args& args) -> Result<Value> {
    if (args.has(0)) return ctx.newString("done");
    return common::errors::fail("nothing to do");
  }), Succeeded());
  ASSERT_THAT(ctx_->defineAsyncFunction("crashing", [](Context&, const Args&) -> Result<Value> {
    throw std::logic_error("bad state");
  }), Succeeded());
  // Awaiting needs a module; the results land in a global that a script then reads.
  EXPECT_EQ(module(R"(
      const p = later(1);
      if (!(p instanceof Promise)) throw new Error('not a promise');
      globalThis.out = [await p];
      try { await later(); } catch (e) { out.push(e.message); }
      await crashing().catch(e => out.push(e.message));)"),
            "ok");
  EXPECT_EQ(eval("out.join('|')"), "done|nothing to do|host function crashing failed: bad state");
}

TEST_F(EngineTest, ScriptsAreStrictAndCanBeCompiledWithoutRunning) {
  // Scripts run in strict mode, so assigning to an undeclared name throws.
  EXPECT_EQ(eval("undeclared = 1"), "error: ReferenceError: 'undeclared' is not defined");
  EXPECT_THAT(eval("1 +"), HasSubstr("error: SyntaxError: unexpected token"));
  Result<Value> compiled = ctx_->compileScript("globalThis.ran = true; 7", "c.js");
  ASSERT_THAT(compiled, Succeeded());
  // typeof ran is still undefined, showing that compileScript ran nothing.
  EXPECT_EQ(eval("typeof ran"), "undefined");
  Result<Value> v = ctx_->runScript(std::move(*compiled));
  ASSERT_THAT(v, Succeeded());
  EXPECT_EQ(ctx_->toString(v->get()).value_or(""), "7");
}

// The promise settles in a microtask, and evalModule returns only after that, so n is already 5.
TEST_F(EngineTest, AModuleHasRunWhenEvaluationReturns) {
  EXPECT_EQ(module("globalThis.n = await new Promise(r => setTimeoutLike(r)); function setTimeoutLike(r) { "
                   "Promise.resolve().then(() => r(5)); }"),
            "ok");
  EXPECT_EQ(eval("n"), "5");
  // A rejection becomes the error, and a promise that can never settle is reported rather than
  // waited on.
  EXPECT_EQ(module("await Promise.reject(new RangeError('nope'))"), "error: RangeError: nope");
  EXPECT_EQ(module("await new Promise(() => {})"),
            "error: module test.js did not finish: it waits on a promise that never settles");
}

TEST_F(EngineTest, OnlyRegisteredModulesCanBeImported) {
  ASSERT_THAT(ctx_->registerModule("greeting", "export const hi = qjsHi; export default { hi };"), Succeeded());
  // A broken module registers without complaint; its SyntaxError appears only when it is imported.
  ASSERT_THAT(ctx_->registerModule("broken", "export const = ;"), Succeeded());
  // The greeting module reads qjsHi when it is evaluated, so setting the global after registering
  // is enough.
  ASSERT_THAT(ctx_->setGlobal("qjsHi", *ctx_->newString("hello")), Succeeded());
  EXPECT_EQ(module("import g, { hi } from 'greeting'; globalThis.out = g.hi + hi;"), "ok");
  EXPECT_EQ(eval("out"), "hellohello");
  // Unregistered names fail with a ReferenceError, relative paths included, and the message drops
  // the leading "./".
  EXPECT_EQ(module("import fs from 'fs';"), "error: ReferenceError: could not load module 'fs'");
  EXPECT_EQ(module("import './script.js';"), "error: ReferenceError: could not load module 'script.js'");
  EXPECT_THAT(module("import b from 'broken';"), HasSubstr("error: SyntaxError"));
}

TEST_F(EngineTest, PropertiesCallsAndConversions) {
  // A property set on the global object reads back through getGlobal and is gone after
  // deleteGlobal.
  Value global = ctx_->global();
  ASSERT_THAT(ctx_->setProperty(global.get(), "answer", ctx_->newBool(true)), Succeeded());
  Result<Value> answer = ctx_->getGlobal("answer");
  ASSERT_THAT(answer, Succeeded());
  EXPECT_TRUE(ctx_->isBool(answer->get()));
  EXPECT_TRUE(ctx_->toBool(answer->get()));
  ASSERT_THAT(ctx_->deleteGlobal("answer"), Succeeded());
  EXPECT_EQ(eval("typeof answer"), "undefined");

  Result<Value> fn = ctx_->evalScript("(function (a, b) { return [this === undefined, a + b]; })", "f.js");
  ASSERT_THAT(fn, Succeeded());
  EXPECT_TRUE(ctx_->isFunction(fn->get()));
  EXPECT_TRUE(ctx_->isObject(fn->get()));
  Result<Value> a = ctx_->newString("x");
  Result<Value> array = ctx_->newArray();
  ASSERT_THAT(ctx_->setIndex(array->get(), 0, ctx_->null()), Succeeded());
  const JSValueConst args[] = {a->get(), array->get()};
  // With this undefined, the strict function reports true, and 'x' + [null] is "x" because an
  // array holding only null joins to an empty string.
  Result<Value> called = ctx_->call(fn->get(), JS_UNDEFINED, args);
  ASSERT_THAT(called, Succeeded());
  EXPECT_EQ(ctx_->toJson(called->get()).value_or(""), R"([true,"x"])");

  Result<Value> cyclic = ctx_->evalScript("const c = {}; c.c = c; c", "c.js");
  EXPECT_THAT(ctx_->toJson(cyclic->get()), FailedWithMessage(HasSubstr("TypeError: circular reference")));
  // JSON.stringify yields undefined for a function, and toJson reports that as a failure rather
  // than a string.
  EXPECT_THAT(ctx_->toJson(fn->get()), FailedWithMessage("value has no JSON form"));
  Result<Value> symbol = ctx_->evalScript("Symbol('s')", "s.js");
  EXPECT_THAT(ctx_->toString(symbol->get()), FailedWithMessage(HasSubstr("TypeError")));
  Result<Value> frozen = ctx_->evalScript("Object.freeze({k: 1})", "f.js");
  // Deleting from a frozen object fails with a TypeError, which deleteProperty returns as a
  // failure.
  EXPECT_THAT(ctx_->deleteProperty(frozen->get(), "k"), FailedWithMessage(HasSubstr("TypeError")));
}

// Error objects read as "Name: message", other values by their string form, a value whose toString
// throws by a fixed text, and unbounded recursion as the engine's stack overflow.
TEST_F(EngineTest, ThrownValuesOfAnyKindBecomeErrorTexts) {
  const struct {
    const char* script;
    const char* text;
  } cases[] = {
      {"throw new TypeError('bad')", "error: TypeError: bad"},
      {"throw 'plain text'", "error: plain text"},
      {"throw null", "error: null"},
      {"throw Symbol('sym')", "error: Symbol(sym)"},
      {"throw { toString() { throw 1; } }", "error: a thrown value that cannot be converted to text"},
      {"function f() { return f() + 1; } f()", "error: InternalError: stack overflow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(eval(c.script), c.text);
  }
}

}  // namespace
}  // namespace rix::sync::worker::engine
