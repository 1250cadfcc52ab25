// What starting a child costs through the runner, against the least a
// program can do: posix_spawn and waitpid of the same program with nothing
// else arranged. Each iteration runs /bin/true once; 200 to a repetition.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/process_runner.h"

extern char** environ;

namespace {

using rix::platform::OutputHandling;
using rix::platform::ProcessRequest;
using rix::platform::ProcessRunner;

constexpr const char* kProgram = "/bin/true";

void BM_PosixSpawnAndWait(benchmark::State& state) {
  char* argv[] = {const_cast<char*>(kProgram), nullptr};
  for (auto _ : state) {
    pid_t pid = -1;
    if (posix_spawn(&pid, kProgram, nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("posix_spawn failed");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    benchmark::DoNotOptimize(status);
  }
}

void runThrough(benchmark::State& state, OutputHandling output, OutputHandling error) {
  ProcessRequest request;
  request.program = kProgram;
  request.output = output;
  request.error = error;
  for (auto _ : state) {
    auto result = ProcessRunner::run(request);
    if (!result || result->exitCode != 0) {
      state.SkipWithError("the run failed");
      break;
    }
    benchmark::DoNotOptimize(result->output);
  }
}

// Both streams captured: what a worker's exec and the version query ask.
void BM_RunnerCapturing(benchmark::State& state) { runThrough(state, OutputHandling::Capture, OutputHandling::Capture); }

// Both streams the tool's own: no pipes to read.
void BM_RunnerInheriting(benchmark::State& state) {
  runThrough(state, OutputHandling::Inherit, OutputHandling::Inherit);
}

}  // namespace

BENCHMARK(BM_PosixSpawnAndWait)->Iterations(200)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunnerCapturing)->Iterations(200)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunnerInheriting)->Iterations(200)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMicrosecond);
