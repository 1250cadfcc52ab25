#!/usr/bin/env bash
# What a worker's `exec` costs per call: 200 calls of a trivial System32
# tool from one worker against 200 posix_spawn + waitpid of the same file,
# interleaved in one run (bench/exec/exec_bench.cpp). The calls must stay
# within 1.2 times the plain loop's median wall-clock time.
#
#   bench/exec.sh [BUILD_DIR]     (default: build; configured already)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
limit=1.2
cmake --build "$build" --target exec_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bin/exec_bench" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_out="$work/exec.json" --benchmark_out_format=json

python3 - "$work/exec.json" "$limit" <<'PY'
import json, sys
limit = float(sys.argv[2])
medians = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        medians[b["run_name"].split("/")[0]] = b
plain, exec_ = medians["BM_PosixSpawnLoop"], medians["BM_ExecFromWorker"]
per_call = lambda b, key: b[key] / 200  # milliseconds per call
ratio = exec_["real_time"] / plain["real_time"]
print(f"\nper call, medians: posix_spawn {per_call(plain, 'real_time'):.3f} ms, "
      f"exec {per_call(exec_, 'real_time'):.3f} ms: {ratio:.2f}x (limit {limit}x)")
print(f"this process's CPU per call: posix_spawn {per_call(plain, 'cpu_time'):.3f} ms, "
      f"exec {per_call(exec_, 'cpu_time'):.3f} ms")
sys.exit(0 if ratio <= limit else 1)
PY
