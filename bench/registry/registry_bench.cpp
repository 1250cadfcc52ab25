// What every start of the tool does to the registry: settings are read by
// Get over the four lookup roots (most values missing) and by GetAll of
// each root.
#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>
#include <vector>

#include "common/preferences/preferences.h"
#include "common/registry/registry.h"
#include "support/registry_sandbox.h"

namespace {

using rix::common::preferences::LookupRoots;
namespace registry = rix::common::registry;

// A registry of its own in a temporary directory, for the whole run.
class Sandbox {
 public:
  // Empties the registry.
  void clear() {
    for (const auto& entry : std::filesystem::directory_iterator(registry_.directory())) {
      std::filesystem::remove_all(entry.path());
    }
  }

 private:
  rix::testing::RegistrySandbox registry_;
};

Sandbox& sandbox() {
  static Sandbox s;
  return s;
}

std::vector<std::string> missingValuePaths() {
  std::vector<std::string> paths;
  for (const auto& root : LookupRoots()) paths.push_back(root + "/AuthenticodeRevocation");
  return paths;
}

// All four root keys exist and hold other values; the value is in none.
void BM_GetMissingOverLookupRoots(benchmark::State& state) {
  sandbox().clear();
  for (const auto& root : LookupRoots()) {
    if (!registry::Put(std::string("shim"), std::vector<std::string>{root + "/OperatingMode"})) {
      state.SkipWithError("setup failed");
      return;
    }
  }
  const std::vector<std::string> paths = missingValuePaths();
  for (auto _ : state) {
    auto v = registry::Get(paths);
    if (!v || v->has_value()) state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_GetMissingOverLookupRoots);

// No hive exists yet: a first start on a fresh machine.
void BM_GetMissingOverLookupRootsEmptyRegistry(benchmark::State& state) {
  sandbox().clear();
  const std::vector<std::string> paths = missingValuePaths();
  for (auto _ : state) {
    auto v = registry::Get(paths);
    if (!v || v->has_value()) state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_GetMissingOverLookupRootsEmptyRegistry);

// A settings key with 40 values of the shapes settings use.
void BM_GetAllFortyValues(benchmark::State& state) {
  sandbox().clear();
  const std::string root = rix::common::preferences::WriteRoot();
  for (int i = 0; i < 40; ++i) {
    std::string path = root + "/Setting" + std::to_string(i);
    registry::Input value = i % 3 == 0   ? registry::Input(std::string("C:\\Users\\someone\\AppData\\Local\\rix"))
                            : i % 3 == 1 ? registry::Input(std::uint32_t(1))
                                         : registry::Input(registry::Strings{".rixrc", ".node-version", "package.json"});
    if (!registry::Put(value, std::vector<std::string>{path})) {
      state.SkipWithError("setup failed");
      return;
    }
  }
  for (auto _ : state) {
    auto all = registry::GetAll(root);
    if (!all || all->size() != 40) state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(all);
  }
}
BENCHMARK(BM_GetAllFortyValues);

}  // namespace
