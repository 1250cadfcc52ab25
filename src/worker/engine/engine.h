// A thin owner of the JavaScript engine: one runtime, one context in it,
// and the operations the worker host and its globals and modules use.
//
// Ownership: functions take engine values borrowed (JSValueConst) and
// return owned ones (Value). Values must be gone before their Context is.
// No exception leaves this interface; host callbacks that throw are turned
// into script errors.
#pragma once

#include <quickjs.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors/errors.h"
#include "worker/engine/args.h"
#include "worker/engine/host_value.h"
#include "worker/engine/value.h"

namespace rix::sync::worker::engine {

class Context;

// The engine instance. Made with no options: no memory, stack-size or time
// limit of the host's own, no output streams.
class Runtime {
 public:
  [[nodiscard]] static Result<std::unique_ptr<Runtime>> create();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  JSRuntime* raw() const { return rt_; }

 private:
  explicit Runtime(JSRuntime* rt) : rt_(rt) {}
  JSRuntime* rt_;
};

// A host function: its result is the call's value (an Error object made
// with Context::newError is a value too); its error is thrown as a script
// Error made by Context::newError (or, for an asynchronous function,
// rejects the promise with it). adapt.h turns host results into either.
using HostFunction = std::function<Result<Value>(Context&, const Args&)>;

enum class Call {
  Sync,   // returns the result
  Async,  // returns a promise that the result settles
};

// One row of a table of host functions, installed as globals.
struct FunctionDef {
  std::string_view name;
  Call call;
  HostFunction fn;
};

enum class PromiseState { NotAPromise, Pending, Fulfilled, Rejected };

class Context {
 public:
  [[nodiscard]] static Result<std::unique_ptr<Context>> create(Runtime& runtime);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // For operations this wrapper does not offer yet; wrap every value it
  // gives in a Value at once.
  JSContext* raw() const { return ctx_; }

  // Host functions as globals, by table or one at a time. The function's
  // `name` property is its global name. A function may own engine values
  // (in its captures): they are released before the context is.
  [[nodiscard]] Status defineFunctions(std::span<const FunctionDef> table);
  [[nodiscard]] Status defineFunction(std::string_view name, HostFunction fn);
  [[nodiscard]] Status defineAsyncFunction(std::string_view name, HostFunction fn);

  // A global script in strict mode; the result is its completion value.
  [[nodiscard]] Result<Value> evalScript(std::string_view source, std::string_view name);
  // The same in two steps, so that a caller can tell a script that does not
  // parse from one that fails while it runs.
  [[nodiscard]] Result<Value> compileScript(std::string_view source, std::string_view name);
  [[nodiscard]] Result<Value> runScript(Value compiled);
  // An ES module (top-level await allowed). Pending jobs run until the
  // module's evaluation settles, so its whole body has run when this
  // returns; a module that waits on a promise nothing can settle fails.
  [[nodiscard]] Result<Value> evalModule(std::string_view source, std::string_view name);
  // Makes `source` importable as `name`; it is compiled and run (as a strict
  // ES module) on its first import. Only registered names can be imported.
  [[nodiscard]] Status registerModule(std::string_view name, std::string source);

  // Runs pending jobs until `promise` settles, or until none is left.
  [[nodiscard]] Status settle(JSValueConst promise);
  PromiseState promiseState(JSValueConst value) const;
  // The value of a fulfilled promise or the reason of a rejected one.
  Value promiseResult(JSValueConst promise);

  Value global();
  [[nodiscard]] Result<Value> getProperty(JSValueConst object, std::string_view name);
  [[nodiscard]] Status setProperty(JSValueConst object, std::string_view name, Value value);
  [[nodiscard]] Status deleteProperty(JSValueConst object, std::string_view name);
  [[nodiscard]] Result<Value> getGlobal(std::string_view name);
  [[nodiscard]] Status setGlobal(std::string_view name, Value value);
  [[nodiscard]] Status deleteGlobal(std::string_view name);

  bool isFunction(JSValueConst v) const;
  bool isBool(JSValueConst v) const { return JS_IsBool(v); }
  // Objects, arrays and functions; not null.
  bool isObject(JSValueConst v) const { return JS_IsObject(v); }
  bool isDate(JSValueConst v) const { return JS_IsObject(v) && JS_GetClassID(v) == dateClass_; }
  bool isArrayBuffer(JSValueConst v) const { return JS_IsObject(v) && JS_GetClassID(v) == arrayBufferClass_; }
  // The value of a boolean (false for any other value).
  bool toBool(JSValueConst v) const { return JS_IsBool(v) && JS_VALUE_GET_BOOL(v); }
  // The engine's string conversion; fails as the conversion does (a
  // symbol, a throwing toString).
  [[nodiscard]] Result<std::string> toString(JSValueConst v);
  // JSON.stringify; a value without a JSON form (a function, undefined)
  // fails too.
  [[nodiscard]] Result<std::string> toJson(JSValueConst v);

  // A host value as an engine value (host_value.h lists the kinds).
  [[nodiscard]] Result<Value> toValue(const HostValue& v);

  [[nodiscard]] Result<Value> call(JSValueConst fn, JSValueConst thisValue, std::span<const JSValueConst> args);

  Value undefined() { return Value(); }
  Value null() { return Value(ctx_, JS_NULL); }
  Value newBool(bool b) { return Value(ctx_, JS_NewBool(ctx_, b)); }
  [[nodiscard]] Result<Value> newString(std::string_view text);
  [[nodiscard]] Result<Value> newArray();
  [[nodiscard]] Status setIndex(JSValueConst array, uint32_t index, Value value);
  // An Error object whose message is the error's text. Where the error
  // (or a cause it wraps) has a kind other than Other, `kind` names it
  // ("NotFound", "AccessDenied", "InvalidArgument", "Timeout",
  // "Cancelled"); where it has a non-zero code, `code` holds it. Like the
  // message, neither property is enumerable.
  [[nodiscard]] Result<Value> newError(const Error& error);

  // The pending exception, taken from the engine, as a host error whose
  // text is the thrown value's string form ("TypeError: x is not a
  // function"). Every failing operation above already returns this.
  Error takeException();
  // The same for a thrown value in hand, such as a promise's rejection.
  Error toError(JSValueConst thrown);

 private:
  friend struct Bridge;
  Context(JSContext* ctx, Runtime& runtime);

  JSContext* ctx_;
  Runtime& runtime_;
  struct Function {
    std::string name;
    HostFunction fn;
  };
  std::deque<Function> functions_;  // stable while a function runs
  std::map<std::string, std::string, std::less<>> modules_;
  JSClassID dateClass_ = 0;
  JSClassID arrayBufferClass_ = 0;
};

}  // namespace rix::sync::worker::engine

// Argument decoding and the result adapters complete the interface.
#include "worker/engine/adapt.h"
#include "worker/engine/decode.h"
