/*
 * Builds the script global `process` by copying every variable into a host map under the single
 * key `env` and converting that map into a script value.
 */
#include "worker/global/process.h"

namespace rix::sync::worker::global {

Status Process(engine::Context& context, const std::map<std::string, std::string, std::less<>>& variables) {
  engine::HostMap env;
  for (const auto& [name, value] : variables) env.emplace(name, value);
  ASSIGN_OR_RETURN(engine::Value process, context.toValue(engine::HostMap{{"env", std::move(env)}}));
  return context.setGlobal("process", std::move(process));
}

}  // namespace rix::sync::worker::global
