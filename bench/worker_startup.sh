#!/usr/bin/env bash
# Start-up of a worker as a whole process: sync-run creating a worker with
# every registration and running a trivial script, next to `qjs -e ''` built
# from the same QuickJS source with the same flags (bench/qjs), timed side by
# side with hyperfine. The worker host must stay within 1.5 times the engine
# shell's median.
#
#   bench/worker_startup.sh [BUILD_DIR]     (default: build; configured already)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
limit=1.5
cmake --build "$build" --target sync-run qjs >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

hyperfine -N --warmup 20 --runs 300 --export-json "$work/worker.json" \
  "$build/bin/qjs -e ''" "$build/bin/sync-run 'cfg => true'"

python3 - "$work/worker.json" "$limit" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
limit = float(sys.argv[2])
shell, worker = (r["median"] for r in results)
ratio = worker / shell
print(f"\nmedian: qjs -e '' {shell * 1000:.2f} ms, sync-run {worker * 1000:.2f} ms, "
      f"ratio {ratio:.2f} (limit {limit})")
sys.exit(0 if ratio <= limit else 1)
PY
