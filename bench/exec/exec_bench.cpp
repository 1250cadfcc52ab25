// What a worker's `exec` costs per call, against the least a program can
// do to run the same child: 200 calls of a trivial System32 tool from one
// worker, next to 200 posix_spawn and waitpid of the same file. One
// iteration is the 200 calls.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "worker/worker.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using rix::sync::worker::Worker;

constexpr int kCalls = 200;

// <dir>/Windows/System32/where.exe, the system's `true` under a System32
// tool's name, with SystemRoot pointing there; removed at exit.
struct SystemTool {
  rix::testing::TempDir temp;
  rix::testing::ScopedEnv env;
  fs::path dir = temp.path();
  fs::path program;

  SystemTool() {
    fs::create_directories(dir / "Windows" / "System32");
    program = dir / "Windows" / "System32" / "where.exe";
    fs::copy_file("/bin/true", program);
    env.set("SystemRoot", (dir / "Windows").string());
  }
};

const SystemTool& systemTool() {
  static const SystemTool tool;
  return tool;
}

void BM_PosixSpawnLoop(benchmark::State& state) {
  const std::string program = systemTool().program.string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      pid_t pid = -1;
      if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
        state.SkipWithError("posix_spawn failed");
        return;
      }
      int status = 0;
      waitpid(pid, &status, 0);
      benchmark::DoNotOptimize(status);
    }
  }
}

void runCalls(benchmark::State& state, const std::string& call) {
  systemTool();
  auto worker = Worker::New();
  if (!worker) {
    state.SkipWithError(worker.error().message().c_str());
    return;
  }
  const std::string script = "for (let i = 0; i < " + std::to_string(kCalls) + "; i++) " + call + ";";
  for (auto _ : state) {
    auto done = worker->context().evalModule(script, "bench.js");
    if (!done) {
      state.SkipWithError(done.error().message().c_str());
      return;
    }
  }
}

void BM_ExecFromWorker(benchmark::State& state) { runCalls(state, "await exec('where')"); }

// Everything but the child: the call, its promise and the resolution of a
// refused command.
void BM_ExecRefused(benchmark::State& state) { runCalls(state, "await exec('git').catch(e => e)"); }

}  // namespace

BENCHMARK(BM_PosixSpawnLoop)->Iterations(1)->Repetitions(15)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecFromWorker)->Iterations(1)->Repetitions(15)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecRefused)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);
