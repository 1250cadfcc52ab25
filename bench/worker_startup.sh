#!/usr/bin/env bash
# Start-up of a worker as a whole process: sync-run creating a worker with
# every registration and running a trivial script, timed beside `qjs -e ''`
# built from the same QuickJS source with the same flags. The worker host
# should stay within twice the engine shell's start-up.
#   bench/worker_startup.sh            uses build/
#   BUILD_DIR=dir RUNS=500 bench/worker_startup.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
runs=${RUNS:-200}
ninja -C "$build" sync-run qjs >/dev/null

json=$(mktemp)
trap 'rm -f "$json"' EXIT
hyperfine -N --warmup 20 --runs "$runs" --export-json "$json" \
  -n sync-run "$build/bin/sync-run 'cfg => true'" \
  -n qjs "$build/bin/qjs -e ''"

python3 - "$json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
worker, shell = results["sync-run"]["median"], results["qjs"]["median"]
print(f"median: sync-run {worker * 1e3:.2f} ms, qjs {shell * 1e3:.2f} ms, ratio {worker / shell:.2f} (limit 2.00)")
PY
