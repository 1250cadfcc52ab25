#include "worker/worker.h"

#include <fstream>

#include "common/settings/settings.h"
#include "common/text/text.h"
#include "payload/payload.h"
#include "platform/environment.h"
#include "platform/path_style.h"
#include "worker/global/console.h"
#include "worker/global/exec.h"
#include "worker/global/process.h"
#include "worker/global/prompts.h"
#include "worker/module/dialog/dialog.h"
#include "worker/module/fs/fs.h"
#include "worker/module/html/html.h"
#include "worker/module/http/http.h"
#include "worker/module/path/path.h"
#include "worker/module/xml/xml.h"
#include "worker/module/module.h"
#include "worker/module/notifications/notifications.h"
#include "worker/module/registry/registry.h"
#include "worker/module/verification/verification.h"
#include "worker/module/windows/windows.h"
#include "worker/where_global.h"

namespace rix::sync::worker {
namespace {

using common::errors::fail;
using engine::PromiseState;
using engine::Value;

constexpr std::string_view kConfigGlobal = "__rix_sync_config__";
constexpr std::string_view kContinueGlobal = "__rix_sync_continue__";
constexpr std::string_view kTrailer =
    "\nglobalThis.__rix_sync_continue__ = (typeof run === 'function') ? run(__rix_sync_config__) : true;";

using Registration = Status (*)(engine::Context&);

Status console(engine::Context& context) { return global::Console(context); }
Status prompts(engine::Context& context) { return global::Prompts(context); }

template <const module::Module& (*Table)()>
Status hostModule(engine::Context& context) {
  return module::Register(context, Table());
}

// The host interface every worker gets, in the order scripts may rely on:
// the console globals, `where`, the prompt globals, `exec`, then the host
// modules fs, html, http, xml, dialog, path, notifications, registry,
// verification and windows.
constexpr Registration kHost[] = {
    console,
    Where,
    prompts,
    global::Exec,
    hostModule<module::FsModule>,
    hostModule<module::HTMLModule>,
    hostModule<module::HttpModule>,
    hostModule<module::XMLModule>,
    hostModule<module::DialogModule>,
    hostModule<module::PathModule>,
    hostModule<module::NotificationsModule>,
    hostModule<module::RegistryModule>,
    hostModule<module::VerificationModule>,
    hostModule<module::WindowsModule>,
};

// The first failure ends the registration.
Status registerHost(engine::Context& context) {
  for (Registration add : kHost) TRY(add(context));
  return {};
}

// The process environment (entries without '=' skipped) with `overlay`
// laid over it.
Environment runEnvironment(const Environment& overlay) {
  Environment env;
  for (const std::string& entry : platform::Environ()) {
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    env.insert_or_assign(entry.substr(0, eq), entry.substr(eq + 1));
  }
  for (const auto& [name, value] : overlay) env.insert_or_assign(name, value);
  return env;
}

// The script name a payload runs under: its opened file name, lower-cased,
// with ".js" for ".dll".
std::string payloadScriptName(std::string_view path) {
  std::string name = common::text::toLower(payload::OpenedFileName(path, platform::WindowsPathRules()));
  if (name.ends_with(".dll")) name.replace(name.size() - 4, 4, ".js");
  return name;
}

// The source text of a signed worker payload: nothing of the file reaches
// the engine unless its signature, chain, signer and decryption all pass.
// The signer policy comes from the settings, loaded here when the program
// has not loaded them yet.
Result<std::string> payloadSource(std::string_view path) {
  common::settings::Load();
  return payload::Parse(path);
}

std::optional<std::string> readWholeFile(std::string_view path) {
  std::ifstream in{platform::pathFromUtf8(path), std::ios::binary};
  if (!in) return std::nullopt;
  std::string text;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) text.append(buffer, static_cast<size_t>(in.gcount()));
  if (in.bad()) return std::nullopt;  // e.g. a directory
  return text;
}

}  // namespace

Worker::Worker(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

Worker::~Worker() = default;

Result<Worker> Worker::New() {
  auto engine = std::make_unique<Engine>();
  ASSIGN_OR_RETURN(engine->runtime, engine::Runtime::create());
  ASSIGN_OR_RETURN(engine->context, engine::Context::create(*engine->runtime));
  TRY(registerHost(*engine->context));
  return Worker(std::move(engine));
}

Result<Value> Worker::configObject(const Config& config) {
  // The object carries exactly the configuration's keys: the conversion
  // adds no bookkeeping properties of its own.
  return context().toValue(engine::HostValue(config));
}

// A boolean is the flag. A promise (an async `run`) is waited for: its
// rejection is the worker's error, and whatever it resolves to counts as
// true. Anything else is true.
Result<bool> Worker::continueFlag(Value result, std::string_view what) {
  engine::Context& ctx = context();
  if (ctx.isBool(result.get())) return ctx.toBool(result.get());
  if (ctx.promiseState(result.get()) == PromiseState::NotAPromise) return true;
  TRY(ctx.settle(result.get()));
  switch (ctx.promiseState(result.get())) {
    case PromiseState::Rejected: {
      Value reason = ctx.promiseResult(result.get());
      return fail(ctx.toError(reason.get()));
    }
    case PromiseState::Pending:
      return common::errors::failf("{} did not finish: it waits on a promise that never settles", what);
    default:
      return true;
  }
}

Result<bool> Worker::Run(std::string_view source, const Config& config, std::optional<std::string_view> name) {
  engine::Context& ctx = context();
  environment_ = runEnvironment(Env);
  TRY(global::Process(ctx, environment_));
  const std::string scriptName(name.value_or(kDefaultScriptName));
  const std::string_view body = common::text::trimSpace(source);

  // Expression form. Whether the text is one expression is decided by
  // parsing alone, so a failing expression is not run a second time as a
  // module.
  if (Result<Value> compiled = ctx.compileScript("(" + std::string(body) + "\n)", scriptName)) {
    ASSIGN_OR_RETURN(Value value, ctx.runScript(std::move(*compiled)));
    if (!ctx.isFunction(value.get())) {
      // Nothing else runs, and the flag stays true; a promise is still
      // waited for, so that its work is done and its failure reported.
      TRY(continueFlag(std::move(value), scriptName));
      return true;
    }
    ASSIGN_OR_RETURN(Value configuration, configObject(config));
    const JSValueConst args[] = {configuration.get()};
    ASSIGN_OR_RETURN(Value result, ctx.call(value.get(), JS_UNDEFINED, args));
    return continueFlag(std::move(result), scriptName);
  }

  // Module form.
  ASSIGN_OR_RETURN(Value configuration, configObject(config));
  TRY(ctx.setGlobal(kConfigGlobal, std::move(configuration)));
  std::string module(body);
  module += kTrailer;
  TRY(ctx.evalModule(module, scriptName));
  ASSIGN_OR_RETURN(Value flag, ctx.getGlobal(kContinueGlobal));
  return continueFlag(std::move(flag), "run");
}

Result<bool> Run(std::string_view path, const Environment& env, const Config& config) {
  ASSIGN_OR_RETURN(Worker worker, Worker::New());
  worker.Env = env;
  if (payload::IsPayloadPath(path)) {
    ASSIGN_OR_RETURN(std::string source, payloadSource(path));
    return worker.Run(source, config, payloadScriptName(path));
  }
  if (std::optional<std::string> text = readWholeFile(path)) {
    return worker.Run(*text, config, std::string(payload::OpenedFileName(path, platform::WindowsPathRules())));
  }
  // No readable file: the text itself is the script.
  return worker.Run(path, config);
}

std::string syncEnvarName(std::string_view name) { return "SYNC_" + common::text::toUpper(name); }

}  // namespace rix::sync::worker
