// A fresh worker per run is the host's design: this is its price.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "worker/engine/engine.h"
#include "worker/worker.h"

namespace {

using namespace rix::sync::worker;
using rix::Result;

// Runtime and context alone: the floor under everything else.
void BM_EngineCreate(benchmark::State& state) {
  for (auto _ : state) {
    auto runtime = engine::Runtime::create();
    auto context = engine::Context::create(**runtime);
    benchmark::DoNotOptimize(context);
  }
}
BENCHMARK(BM_EngineCreate);

// A worker with every registration, running a trivial script.
void BM_WorkerNewAndRun(benchmark::State& state) {
  const Config config{{"settings", engine::HostMap{{"root", "C:\\rix"}}}};
  for (auto _ : state) {
    Result<Worker> worker = Worker::New();
    Result<bool> flag = worker->Run("cfg => true", config);
    benchmark::DoNotOptimize(flag);
  }
}
BENCHMARK(BM_WorkerNewAndRun);

// The module form, the shape of most real workers.
void BM_WorkerNewAndRunModule(benchmark::State& state) {
  for (auto _ : state) {
    Result<Worker> worker = Worker::New();
    Result<bool> flag = worker->Run("const x = 1;\nfunction run(cfg) { return x === 1; }");
    benchmark::DoNotOptimize(flag);
  }
}
BENCHMARK(BM_WorkerNewAndRunModule);

// A host function reading an options object: as plain data through the
// kit, and, as the yardstick, the way `where` once read it (the engine's
// JSON text, parsed again).
struct OptionsObject {
  std::unique_ptr<engine::Runtime> runtime = std::move(*engine::Runtime::create());
  std::unique_ptr<engine::Context> context = std::move(*engine::Context::create(*runtime));
  engine::Value options = std::move(*context->evalScript(
      "({ all: true, recursive: false, follow_symlinks: true, except: ['*/a/*', '*/b/*', '*.bat'], timeout: 1e9 })",
      "options.js"));
};

void BM_OptionsDecoded(benchmark::State& state) {
  OptionsObject o;
  for (auto _ : state) {
    auto fields = engine::fromValue<engine::HostValue>(*o.context, o.options.get());
    benchmark::DoNotOptimize(fields);
  }
}
BENCHMARK(BM_OptionsDecoded);

void BM_OptionsThroughJson(benchmark::State& state) {
  OptionsObject o;
  for (auto _ : state) {
    auto text = o.context->toJson(o.options.get());
    auto fields = nlohmann::json::parse(*text, nullptr, false);
    benchmark::DoNotOptimize(fields);
  }
}
BENCHMARK(BM_OptionsThroughJson);

}  // namespace
