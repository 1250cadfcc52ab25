#include "worker/module/module.h"

#include <fmt/format.h>

#include <algorithm>

namespace rix::sync::worker::module {

std::string globalName(const Module& module, const Operation& operation) {
  return fmt::format("qjs{}{}", module.word, operation.name);
}

std::string moduleSource(const Module& module) {
  struct Export {
    std::string_view name;
    std::string line;
  };
  std::vector<Export> exports;
  for (const Operation& operation : module.operations) {
    if (operation.exportName.empty()) continue;
    const std::string global = globalName(module, operation);
    exports.push_back({operation.exportName,
                       operation.wrap.empty()
                           ? fmt::format("export const {} = {};\n", operation.exportName, global)
                           : fmt::format("export const {} = {}({});\n", operation.exportName, operation.wrap, global)});
  }
  for (const Constant& constant : module.constants) {
    exports.push_back(
        {constant.exportName, fmt::format("export const {} = {};\n", constant.exportName, constant.expression)});
  }
  const auto rank = [&](std::string_view name) {
    return std::find(module.exportOrder.begin(), module.exportOrder.end(), name) - module.exportOrder.begin();
  };
  std::stable_sort(exports.begin(), exports.end(),
                   [&](const Export& a, const Export& b) { return rank(a.name) < rank(b.name); });

  std::string source(module.script);
  if (!source.empty() && !source.ends_with('\n')) source += '\n';
  std::vector<std::string_view> names;
  for (const Export& e : exports) {
    source += e.line;
    names.push_back(e.name);
  }
  source += fmt::format("export default {{ {} }};\n", fmt::join(names, ", "));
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
