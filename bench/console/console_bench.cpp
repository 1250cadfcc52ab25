// console.log of large values: inspecting them and building the line; the
// line itself goes to a sink that only counts its bytes.
#include <benchmark/benchmark.h>

#include <string_view>

#include "worker/engine/engine.h"
#include "worker/global/console.h"

namespace {

using namespace rix::sync::worker;

// Logs the value that `source` evaluates to, once per iteration.
void logValue(benchmark::State& state, std::string_view source) {
  auto runtime = engine::Runtime::create();
  auto context = engine::Context::create(**runtime);
  size_t bytes = 0;
  if (!global::Console(**context, [&bytes](auto, std::string_view line) { bytes += line.size(); })) {
    state.SkipWithError("console not installed");
    return;
  }
  auto value = (*context)->evalScript(source, "bench.js");
  auto log = (*context)->evalScript("console.log", "bench.js");
  if (!value || !log) {
    state.SkipWithError("value not made");
    return;
  }
  const JSValueConst args[] = {value->get()};
  for (auto _ : state) {
    auto result = (*context)->call(log->get(), JS_UNDEFINED, args);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["line_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

// 10,000 small objects; the first 100 are printed, one per line.
void BM_ConsoleLogArrayOfSmallObjects(benchmark::State& state) {
  logValue(state, "Array.from({ length: 10000 }, (_, i) => ({ id: i, name: 'item' + i, ok: i % 2 === 0 }))");
}
BENCHMARK(BM_ConsoleLogArrayOfSmallObjects);

// A yardstick: the engine's own JSON serialiser over the part of that
// array the console prints.
void BM_JsonOfThePrintedElements(benchmark::State& state) {
  auto runtime = engine::Runtime::create();
  auto context = engine::Context::create(**runtime);
  auto value = (*context)->evalScript(
      "Array.from({ length: 10000 }, (_, i) => ({ id: i, name: 'item' + i, ok: i % 2 === 0 })).slice(0, 100)",
      "bench.js");
  if (!value) {
    state.SkipWithError("value not made");
    return;
  }
  for (auto _ : state) {
    auto json = (*context)->toJson(value->get());
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_JsonOfThePrintedElements);

// A tree ten levels deep, three children a node, each child pointing back
// at its parent, with an array, a Map and a Date on every node: expanded
// down to the depth limit, with a circular reference on every child.
void BM_ConsoleLogDeepObjectGraph(benchmark::State& state) {
  logValue(state, R"js(
    const make = (depth, parent) => {
      const node = { depth, label: 'node' + depth, parent, tags: ['a', 'b'], meta: new Map([['d', depth]]),
                     at: new Date(0), children: [] };
      if (depth > 0) for (let i = 0; i < 3; i++) node.children.push(make(depth - 1, node));
      return node;
    };
    make(10, null)
  )js");
}
BENCHMARK(BM_ConsoleLogDeepObjectGraph);

// What every worker pays for its console: installing it in a fresh
// context (the context itself is made outside the timing).
void BM_ConsoleInstall(benchmark::State& state) {
  auto runtime = engine::Runtime::create();
  for (auto _ : state) {
    state.PauseTiming();
    auto context = engine::Context::create(**runtime);
    state.ResumeTiming();
    auto installed = global::Console(**context, [](auto, std::string_view) {});
    benchmark::DoNotOptimize(installed);
    state.PauseTiming();
    context->reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ConsoleInstall);

}  // namespace
