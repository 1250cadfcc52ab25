// A fresh worker per run is the host's design: this is its price.
#include <benchmark/benchmark.h>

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

}  // namespace
