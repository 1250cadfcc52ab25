// Host functions as engine globals. Every call goes through callHost, which
// is the one place where host results and errors become script values,
// throws and promise settlements, and where a C++ exception stops.
#include <exception>

#include <fmt/format.h>

#include "worker/engine/bridge.h"
#include "worker/engine/engine.h"

namespace rix::sync::worker::engine {
namespace {

using common::errors::fail;

// Runs the host function and turns any C++ exception into a failed Result naming the function,
// with what() added for std::exception, so no exception leaves through the engine's C frames.
Result<Value> invoke(Context& context, const std::string& name, const HostFunction& fn, const Args& args) {
  try {
    return fn(context, args);
  } catch (const std::exception& e) {
    return fail(fmt::format("host function {} failed: {}", name, e.what()));
  } catch (...) {
    return fail(fmt::format("host function {} failed", name));
  }
}

// Settles the promise of an asynchronous call with the host result.
JSValue promiseOf(Context& context, Result<Value> result) {
  // Each of the promise, resolve and reject is owned by a Value, so all three are freed on every
  // return below.
  JSContext* ctx = context.raw();
  JSValue resolving[2];
  Value promise(ctx, JS_NewPromiseCapability(ctx, resolving));
  // On failure the resolving functions are not taken over, and the engine's exception stays
  // pending for the caller.
  if (JS_IsException(promise.get())) return JS_EXCEPTION;
  Value resolve(ctx, resolving[0]);
  Value reject(ctx, resolving[1]);

  Value outcome;
  // Resolve by default; the failure branch switches to reject, so exactly one of the two is
  // called.
  JSValueConst settleWith = resolve.get();
  if (result) {
    outcome = std::move(*result);
  } else {
    Result<Value> error = context.newError(result.error());
    if (!error) return JS_ThrowOutOfMemory(ctx);
    outcome = std::move(*error);
    settleWith = reject.get();
  }
  JSValue arg = outcome.get();
  // `arg` is only lent: `outcome` still owns the value and frees it when this function returns.
  // The promise is therefore already settled when the script gets it.
  Value done(ctx, JS_Call(ctx, settleWith, JS_UNDEFINED, 1, &arg));
  if (JS_IsException(done.get())) return JS_EXCEPTION;
  return promise.release();
}

}  // namespace

// `magic` carries the Call kind and data[0] the index into functions_, both fixed by
// defineFunctions. A synchronous failure becomes a thrown Error; an asynchronous one becomes a
// rejected promise.
JSValue Bridge::callHost(JSContext* ctx, JSValueConst /*thisValue*/, int argc, JSValueConst* argv, int magic,
                         JSValue* data) {
  auto* self = static_cast<Context*>(JS_GetContextOpaque(ctx));
  if (self == nullptr) return JS_ThrowInternalError(ctx, "host function called after its context ended");
  const Context::Function& function = self->functions_[static_cast<size_t>(JS_VALUE_GET_INT(data[0]))];
  Result<Value> result = invoke(*self, function.name, function.fn, Args(*self, argc, argv));
  if (magic == static_cast<int>(Call::Async)) return promiseOf(*self, std::move(result));
  // Success hands ownership of the result to the engine.
  if (result) return result->release();
  Result<Value> error = self->newError(result.error());
  if (!error) return JS_ThrowOutOfMemory(ctx);
  return JS_Throw(ctx, error->release());
}

// Each entry is recorded in functions_ before its engine function exists, and its position there
// becomes the function's data value: with 2 entries already recorded, a table of 3 gets indexes 2,
// 3 and 4. A failure stops the loop, but functions defined before it stay in place and the failing
// entry stays in functions_.
Status Context::defineFunctions(std::span<const FunctionDef> table) {
  Value globalObject = global();
  for (const FunctionDef& def : table) {
    const size_t index = functions_.size();
    functions_.push_back(Function{std::string(def.name), def.fn});
    JSValue data = JS_NewInt32(ctx_, static_cast<int32_t>(index));
    Value fn(ctx_, JS_NewCFunctionData(ctx_, Bridge::callHost, 0, static_cast<int>(def.call), 1, &data));
    if (JS_IsException(fn.get())) return fail(takeException());
    ASSIGN_OR_RETURN(Value name, newString(def.name));
    // `name` is set only as configurable, so scripts see the host name but cannot write it or
    // enumerate it.
    if (JS_DefinePropertyValueStr(ctx_, fn.get(), "name", name.release(), JS_PROP_CONFIGURABLE) < 0) {
      return fail(takeException());
    }
    TRY(setProperty(globalObject.get(), def.name, std::move(fn)));
  }
  return {};
}

// One-entry table; the sync and async variants differ only in the Call kind passed as magic.
Status Context::defineFunction(std::string_view name, HostFunction fn) {
  const FunctionDef def{name, Call::Sync, std::move(fn)};
  return defineFunctions(std::span(&def, 1));
}

Status Context::defineAsyncFunction(std::string_view name, HostFunction fn) {
  const FunctionDef def{name, Call::Async, std::move(fn)};
  return defineFunctions(std::span(&def, 1));
}

}  // namespace rix::sync::worker::engine
