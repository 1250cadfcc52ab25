// Loading the settings record runs at every start of the tool.
#include <benchmark/benchmark.h>

#include "common/preferences/preferences.h"
#include "common/registry/registry.h"
#include "common/settings/settings.h"
#include "support/registry_sandbox.h"

namespace rix::common::settings {
namespace {

// Every value of the table under all four lookup roots.
void fillAllRoots() {
  for (const auto& root : preferences::LookupRoots()) {
    for (const auto& d : Descriptors()) {
      std::vector<std::string> path = {root + "/" + std::string(d.regName)};
      registry::Input value = std::string("x");
      if (d.type == FieldType::Bool) value = std::uint32_t{1};
      if (d.type == FieldType::List) value = Strings{"a", "b"};
      if (d.key == "mode") value = std::string("shim");
      (void)registry::Put(value, path);
    }
  }
}

void BM_LoadAllRootsFull(benchmark::State& state) {
  rix::testing::RegistrySandbox sandbox;
  fillAllRoots();
  for (auto _ : state) {
    Load(true);
    benchmark::DoNotOptimize(Global());
  }
}
BENCHMARK(BM_LoadAllRootsFull)->Unit(benchmark::kMicrosecond);

void BM_LoadEmptyRegistry(benchmark::State& state) {
  rix::testing::RegistrySandbox sandbox;
  for (auto _ : state) {
    Load(true);
  }
}
BENCHMARK(BM_LoadEmptyRegistry)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rix::common::settings
