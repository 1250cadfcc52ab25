// The worker host: runs one worker script in a fresh engine with the host
// globals and modules, hands it its configuration and environment, and
// reads back the continue flag.
//
// The worker contract:
//   - a script whose whole text is one expression is evaluated as such; if
//     it is a function, it is called with the configuration object and a
//     boolean result is the continue flag;
//   - any other script runs as an ES module (imports and top-level await
//     allowed) with the configuration in the global __rix_sync_config__; a
//     function `run` it declares is called with the configuration, and its
//     boolean result, left in __rix_sync_continue__, is the continue flag.
// The flag is true when the worker says nothing else. False asks the
// command to stop at once, without its follow-up steps.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/errors/errors.h"
#include "worker/engine/engine.h"
#include "worker/engine/host_value.h"

namespace rix::sync::worker {

// The configuration a command hands to its worker; an absent one is empty.
using Config = engine::HostMap;
// Environment variables, name to value; names are case-sensitive.
using Environment = std::map<std::string, std::string, std::less<>>;

inline constexpr std::string_view kDefaultScriptName = "script.js";

// Results are Result<bool>: the continue flag, or an error. Every error
// counts as "continue": a failing worker never stops the command.
class Worker {
 public:
  // A fresh engine with every host global and module registered.
  [[nodiscard]] static Result<Worker> New();

  Worker(Worker&&) noexcept = default;
  Worker& operator=(Worker&&) noexcept = default;
  ~Worker();

  // Runs `source` (a whole script) under `name` (default "script.js") with
  // `config` as its configuration.
  [[nodiscard]] Result<bool> Run(std::string_view source, const Config& config = {},
                                 std::optional<std::string_view> name = std::nullopt);

  engine::Context& context() { return *engine_->context; }
  // The environment of the latest run: the process environment with Env
  // laid over it.
  const Environment& environment() const { return environment_; }

  // Extra variables laid over the process environment for a run.
  Environment Env;

 private:
  // One unit, so that moving a worker never frees a runtime before its
  // context.
  struct Engine {
    std::unique_ptr<engine::Runtime> runtime;
    std::unique_ptr<engine::Context> context;  // declared last, freed first
  };

  explicit Worker(std::unique_ptr<Engine> engine);
  [[nodiscard]] Result<engine::Value> configObject(const Config& config);
  [[nodiscard]] Result<bool> continueFlag(engine::Value result, std::string_view what);

  std::unique_ptr<Engine> engine_;
  Environment environment_;
};

// Runs the worker at `path`: a signed payload when its extension is ".dll"
// in any case; otherwise the file's text, or `path` itself as the source
// when no file can be read there. `env` is laid over the process
// environment.
[[nodiscard]] Result<bool> Run(std::string_view path, const Environment& env = {}, const Config& config = {});

// "SYNC_" + upper-case(name): the variable a parser variable becomes.
std::string syncEnvarName(std::string_view name);

// syncEnvarName(name) = value for every entry of the given maps of text to
// text, later maps winning on equal names.
template <typename... Maps>
Environment SyncEnvars(const Maps&... maps) {
  Environment out;
  [[maybe_unused]] auto add = [&out](const auto& vars) {
    for (const auto& [name, value] : vars) out.insert_or_assign(syncEnvarName(name), value);
  };
  (add(maps), ...);
  return out;
}

}  // namespace rix::sync::worker
