/*
 * Wraps the QuickJS runtime and context, covering creation and teardown, script and module
 * evaluation, promise settling, property access, conversions and new values. A failing engine call
 * leaves an exception pending; takeException removes it and turns it into an Error through
 * describe. Value owns one engine reference, and release hands it to engine calls that take
 * ownership, such as JS_SetProperty and JS_EvalFunction. The context stores itself as the engine
 * context's opaque pointer, which is how Bridge::loadModule finds the modules registerModule
 * recorded.
 */
#include <fmt/format.h>

#include "worker/engine/bridge.h"
#include "worker/engine/engine.h"
#include "worker/engine/owners.h"

namespace rix::sync::worker::engine {
namespace {

using common::errors::fail;

// The text of a thrown value. Error objects give "Name: message". A value
// whose string conversion throws (a symbol, a throwing toString) is tried
// once more through the global String function, which accepts symbols.
std::string describe(JSContext* ctx, JSValueConst v) {
  if (CString text(ctx, v); text.ok()) return text.str();
  // A failed conversion leaves its own exception pending; it is dropped before the engine is
  // called again.
  JS_FreeValue(ctx, JS_GetException(ctx));

  Value global(ctx, JS_GetGlobalObject(ctx));
  Value string(ctx, JS_GetPropertyStr(ctx, global.get(), "String"));
  if (JS_IsFunction(ctx, string.get())) {
    JSValue arg = v;
    // E.g. a thrown Symbol("x") has no direct string form, but String gives "Symbol(x)".
    Value text(ctx, JS_Call(ctx, string.get(), JS_UNDEFINED, 1, &arg));
    if (JS_IsString(text.get())) {
      if (CString converted(ctx, text.get()); converted.ok()) return converted.str();
    }
  }
  // Whatever the fallback threw, if anything, is dropped too, so describe leaves no exception
  // pending.
  JS_FreeValue(ctx, JS_GetException(ctx));
  return "a thrown value that cannot be converted to text";
}

// The first kind other than Other along the error's chain, by name.
std::optional<std::string_view> kindName(const Error& error) {
  using common::errors::Kind;
  // Walks from the error through its causes; e.g. an Other error caused by a Timeout reports
  // "Timeout".
  for (const Error* e = &error; e != nullptr; e = e->cause()) {
    switch (e->kind()) {
      case Kind::Other: continue;
      case Kind::NotFound: return "NotFound";
      case Kind::AccessDenied: return "AccessDenied";
      case Kind::InvalidArgument: return "InvalidArgument";
      case Kind::Timeout: return "Timeout";
      case Kind::Cancelled: return "Cancelled";
    }
  }
  return std::nullopt;
}

}  // namespace

// --- Runtime ---------------------------------------------------------------

Result<std::unique_ptr<Runtime>> Runtime::create() {
  JSRuntime* rt = JS_NewRuntime();
  if (rt == nullptr) return fail("failed to create the JavaScript runtime");
  // Imports resolve only to the modules the host registered.
  JS_SetModuleLoaderFunc(rt, nullptr, Bridge::loadModule, nullptr);
  return std::unique_ptr<Runtime>(new Runtime(rt));
}

Runtime::~Runtime() { JS_FreeRuntime(rt_); }

// --- Context ---------------------------------------------------------------

Context::Context(JSContext* ctx, Runtime& runtime) : ctx_(ctx), runtime_(runtime) {
  // Bridge::loadModule reads this pointer back to reach the registered modules.
  JS_SetContextOpaque(ctx_, this);
}

Result<std::unique_ptr<Context>> Context::create(Runtime& runtime) {
  JSContext* ctx = JS_NewContext(runtime.raw());
  if (ctx == nullptr) return fail("failed to create the JavaScript context");
  std::unique_ptr<Context> context(new Context(ctx, runtime));
  // The engine does not name its classes; one object of each tells them.
  Value date(ctx, JS_NewDate(ctx, 0));
  Value buffer(ctx, JS_NewArrayBufferCopy(ctx, nullptr, 0));
  // On failure the exception is taken before the half-built context is destroyed on return.
  if (JS_IsException(date.get()) || JS_IsException(buffer.get())) return fail(context->takeException());
  context->dateClass_ = JS_GetClassID(date.get());
  context->arrayBufferClass_ = JS_GetClassID(buffer.get());
  return context;
}

Context::~Context() {
  // Cleared first, so a module load during teardown finds no Context and fails instead of using
  // this one.
  JS_SetContextOpaque(ctx_, nullptr);
  // Host functions may keep engine values of their own; they go while the
  // context they belong to still exists.
  functions_.clear();
  JS_FreeContext(ctx_);
}

Error Context::takeException() {
  Value exception(ctx_, JS_GetException(ctx_));
  // An uninitialized value here means no exception was pending, so there is nothing to describe.
  if (JS_IsUninitialized(exception.get())) return Error("unknown JavaScript engine failure");
  return toError(exception.get());
}

Error Context::toError(JSValueConst thrown) { return Error(describe(ctx_, thrown)); }

// --- Evaluation --------------------------------------------------------------

Result<Value> Context::compileScript(std::string_view source, std::string_view name) {
  const std::string text(source);  // the engine reads up to a terminating NUL
  const std::string file(name);
  JSValue fn = JS_Eval(ctx_, text.c_str(), text.size(), file.c_str(),
                       JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT | JS_EVAL_FLAG_COMPILE_ONLY);
  if (JS_IsException(fn)) return fail(takeException());
  return Value(ctx_, fn);
}

Result<Value> Context::runScript(Value compiled) {
  // JS_EvalFunction takes ownership of the compiled function, hence release.
  JSValue result = JS_EvalFunction(ctx_, compiled.release());
  if (JS_IsException(result)) return fail(takeException());
  return Value(ctx_, result);
}

Result<Value> Context::evalScript(std::string_view source, std::string_view name) {
  ASSIGN_OR_RETURN(Value compiled, compileScript(source, name));
  return runScript(std::move(compiled));
}

Result<Value> Context::evalModule(std::string_view source, std::string_view name) {
  const std::string text(source);
  const std::string file(name);
  // A module evaluation can give a promise for its completion; settle runs queued jobs until it is
  // decided.
  JSValue result = JS_Eval(ctx_, text.c_str(), text.size(), file.c_str(), JS_EVAL_TYPE_MODULE);
  if (JS_IsException(result)) return fail(takeException());
  Value evaluation(ctx_, result);
  TRY(settle(evaluation.get()));
  switch (promiseState(evaluation.get())) {
    case PromiseState::NotAPromise:
      return evaluation;
    case PromiseState::Fulfilled:
      return promiseResult(evaluation.get());
    case PromiseState::Rejected: {
      Value reason = promiseResult(evaluation.get());
      return fail(toError(reason.get()));
    }
    case PromiseState::Pending:
      break;
  }
  // Pending after settle means no job is left that could settle it, e.g. a module awaiting a
  // promise that nothing resolves.
  return common::errors::failf("module {} did not finish: it waits on a promise that never settles", file);
}

Status Context::registerModule(std::string_view name, std::string source) {
  // A later registration under the same name replaces the source.
  modules_.insert_or_assign(std::string(name), std::move(source));
  return {};
}

JSModuleDef* Bridge::loadModule(JSContext* ctx, const char* name, void* /*opaque*/) {
  auto* self = static_cast<Context*>(JS_GetContextOpaque(ctx));
  // Without a Context the iterator is a placeholder that is never compared, because the test below
  // checks self first.
  auto it = self != nullptr ? self->modules_.find(std::string_view(name)) : decltype(self->modules_)::iterator();
  if (self == nullptr || it == self->modules_.end()) {
    JS_ThrowReferenceError(ctx, "could not load module '%s'", name);
    return nullptr;
  }
  const std::string& source = it->second;
  JSValue fn = JS_Eval(ctx, source.c_str(), source.size(), name,
                       JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_STRICT | JS_EVAL_FLAG_COMPILE_ONLY);
  // The compile error stays pending as the loader's failure.
  if (JS_IsException(fn)) return nullptr;
  // The context keeps the compiled module; this reference is not needed.
  auto* module = static_cast<JSModuleDef*>(JS_VALUE_GET_PTR(fn));
  JS_FreeValue(ctx, fn);
  return module;
}

// --- Promises and jobs -------------------------------------------------------

PromiseState Context::promiseState(JSValueConst value) const {
  switch (static_cast<int>(JS_PromiseState(ctx_, value))) {
    case JS_PROMISE_PENDING:
      return PromiseState::Pending;
    case JS_PROMISE_FULFILLED:
      return PromiseState::Fulfilled;
    case JS_PROMISE_REJECTED:
      return PromiseState::Rejected;
    // Any other answer, as for a value that is not a promise, maps to NotAPromise.
    default:
      return PromiseState::NotAPromise;
  }
}

Value Context::promiseResult(JSValueConst promise) { return Value(ctx_, JS_PromiseResult(ctx_, promise)); }

Status Context::settle(JSValueConst promise) {
  // Each pass runs one pending job of the whole runtime; a value that is not a promise is never
  // Pending, so for it nothing runs.
  while (promiseState(promise) == PromiseState::Pending && JS_IsJobPending(runtime_.raw())) {
    JSContext* jobContext = nullptr;
    // A job that throws ends settling with its exception as the failure.
    if (JS_ExecutePendingJob(runtime_.raw(), &jobContext) < 0) return fail(takeException());
  }
  return {};
}

// --- Properties --------------------------------------------------------------

Value Context::global() { return Value(ctx_, JS_GetGlobalObject(ctx_)); }

Result<Value> Context::getProperty(JSValueConst object, std::string_view name) {
  Atom atom(ctx_, name);
  // Creating the atom can fail with an exception pending.
  if (!atom.ok()) return fail(takeException());
  JSValue v = JS_GetProperty(ctx_, object, atom.get());
  if (JS_IsException(v)) return fail(takeException());
  return Value(ctx_, v);
}

Status Context::setProperty(JSValueConst object, std::string_view name, Value value) {
  Atom atom(ctx_, name);
  if (!atom.ok()) return fail(takeException());
  // The value is handed over by release, so the engine owns it whether or not setting succeeds.
  if (JS_SetProperty(ctx_, object, atom.get(), value.release()) < 0) return fail(takeException());
  return {};
}

Status Context::deleteProperty(JSValueConst object, std::string_view name) {
  Atom atom(ctx_, name);
  if (!atom.ok()) return fail(takeException());
  // JS_PROP_THROW makes a refused deletion, such as of a non-configurable property, throw, so it
  // arrives here as a failure instead of going unnoticed.
  if (JS_DeleteProperty(ctx_, object, atom.get(), JS_PROP_THROW) < 0) return fail(takeException());
  return {};
}

// global() returns a temporary that lives until the end of the full expression, so the object
// stays referenced for the whole call.
Result<Value> Context::getGlobal(std::string_view name) { return getProperty(global().get(), name); }
Status Context::setGlobal(std::string_view name, Value value) { return setProperty(global().get(), name, std::move(value)); }
Status Context::deleteGlobal(std::string_view name) { return deleteProperty(global().get(), name); }

// --- Tests and conversions ---------------------------------------------------

bool Context::isFunction(JSValueConst v) const { return JS_IsFunction(ctx_, v); }

Result<std::string> Context::toString(JSValueConst v) {
  CString text(ctx_, v);
  if (!text.ok()) return fail(takeException());
  return text.str();
}

Result<std::string> Context::toJson(JSValueConst v) {
  Value json(ctx_, JS_JSONStringify(ctx_, v, JS_UNDEFINED, JS_UNDEFINED));
  if (JS_IsException(json.get())) return fail(takeException());
  // JSON.stringify yields undefined rather than a string for undefined, functions and symbols;
  // these fail here.
  if (!JS_IsString(json.get())) return fail("value has no JSON form");
  return toString(json.get());
}

Result<Value> Context::call(JSValueConst fn, JSValueConst thisValue, std::span<const JSValueConst> args) {
  JSValue result = JS_Call(ctx_, fn, thisValue, static_cast<int>(args.size()), const_cast<JSValueConst*>(args.data()));
  if (JS_IsException(result)) return fail(takeException());
  return Value(ctx_, result);
}

// --- Making values -----------------------------------------------------------

Result<Value> Context::newString(std::string_view text) {
  // Length-based, so embedded NUL bytes are kept.
  JSValue v = JS_NewStringLen(ctx_, text.data(), text.size());
  if (JS_IsException(v)) return fail(takeException());
  return Value(ctx_, v);
}

Result<Value> Context::newArray() {
  JSValue v = JS_NewArray(ctx_);
  if (JS_IsException(v)) return fail(takeException());
  return Value(ctx_, v);
}

Status Context::setIndex(JSValueConst array, uint32_t index, Value value) {
  // The value is handed over by release, as in setProperty.
  if (JS_SetPropertyUint32(ctx_, array, index, value.release()) < 0) return fail(takeException());
  return {};
}

Result<Value> Context::newError(const Error& error) {
  Value e(ctx_, JS_NewError(ctx_));
  if (JS_IsException(e.get())) return fail(takeException());
  // Like the message of `new Error(text)`: not enumerable.
  auto define = [&](const char* name, Value value) -> Status {
    if (JS_DefinePropertyValueStr(ctx_, e.get(), name, value.release(), JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE) < 0) {
      return fail(takeException());
    }
    return {};
  };
  ASSIGN_OR_RETURN(Value message, newString(error.message()));
  TRY(define("message", std::move(message)));
  // kind is defined only when the chain has a kind other than Other, and code only when codeOf is
  // non-zero; e.g. a NotFound error with code 2 gets message, kind "NotFound" and code 2.
  if (std::optional<std::string_view> kind = kindName(error)) {
    ASSIGN_OR_RETURN(Value name, newString(*kind));
    TRY(define("kind", std::move(name)));
  }
  if (const int code = common::errors::codeOf(error); code != 0) {
    TRY(define("code", Value(ctx_, JS_NewInt32(ctx_, code))));
  }
  return e;
}

}  // namespace rix::sync::worker::engine
