#include "worker/module/registry/registry.h"

#include "worker/module/registry/values.h"

namespace rix::sync::worker::module {
namespace {

using engine::Call;

// list hands back whatever the host gave as a plain array of its indexed
// members, so a returned Error becomes an empty list.
constexpr std::string_view kScript = R"js(
function normalizeArrayLike(value) {
  if (value === null || value === undefined) return [];
  return Object.keys(value)
    .filter((key) => /^[0-9]+$/.test(key))
    .sort((a, b) => Number(a) - Number(b))
    .map((key) => value[key]);
}
const normalized = (listSubKeys) => (...args) => normalizeArrayLike(listSubKeys(...args));
)js";

std::vector<Constant> typeConstants() {
  // Each constant's value is its own name, as a string literal.
  static const std::vector<std::string> literals = [] {
    std::vector<std::string> out;
    for (const ScriptRegistryType& type : kScriptRegistryTypes) out.push_back("'" + std::string(type.name) + "'");
    return out;
  }();
  std::vector<Constant> constants;
  for (size_t i = 0; i < literals.size(); ++i) constants.push_back({kScriptRegistryTypes[i].name, literals[i]});
  return constants;
}

}  // namespace

const Module& RegistryModule() {
  static const Module registry{
      .name = "registry",
      .word = "Registry",
      .operations =
          {
              {"set", "SetValue", Call::Sync, registrySetValue},
              {"get", "GetValue", Call::Sync, registryGetValue},
              {"list", "ListSubKeys", Call::Sync, registryListSubKeys, "normalized"},
              {"del", "DeleteKey", Call::Sync, registryDeleteKey},
          },
      .script = kScript,
      .constants = typeConstants(),
  };
  return registry;
}

}  // namespace rix::sync::worker::module
