/*
 * Turns a Module table into what the script engine needs: each operation becomes a global host
 * function, and the module text re-exports those globals, so both come from one list. Register
 * defines the globals before it registers the text, because the exports refer to them by name.
 */
#include "worker/module/module.h"

#include <fmt/format.h>

namespace rix::sync::worker::module {

std::string globalName(const Module& module, const Operation& operation) {
  return fmt::format("qjs{}{}", module.word, operation.name);
}

std::string moduleSource(const Module& module) {
  std::string source(module.script);
  // The newline keeps the first generated export from landing on the same line as the end of the
  // script.
  if (!source.empty() && !source.ends_with('\n')) source += '\n';
  std::vector<std::string_view> exports;
  for (const Operation& operation : module.operations) {
    // An operation with no export name still gets a global from Register, but it appears in
    // neither a named export nor the default object.
    if (operation.exportName.empty()) continue;
    const std::string global = globalName(module, operation);
    if (operation.wrap.empty()) {
      source += fmt::format("export const {} = {};\n", operation.exportName, global);
    } else {
      source += fmt::format("export const {} = {}({});\n", operation.exportName, operation.wrap, global);
    }
    exports.push_back(operation.exportName);
  }
  for (const Constant& constant : module.constants) {
    source += fmt::format("export const {} = {};\n", constant.exportName, constant.expression);
    exports.push_back(constant.exportName);
  }
  source += fmt::format("export default {{ {} }};\n", fmt::join(exports, ", "));
  return source;
}

Status Register(engine::Context& context, const Module& module) {
  std::vector<std::string> names;
  names.reserve(module.operations.size());
  std::vector<engine::FunctionDef> globals;
  globals.reserve(module.operations.size());
  for (const Operation& operation : module.operations) {
    names.push_back(globalName(module, operation));
    globals.push_back({names.back(), operation.call, operation.fn});
  }
  TRY(context.defineFunctions(globals));
  return context.registerModule(module.name, moduleSource(module));
}

}  // namespace rix::sync::worker::module
