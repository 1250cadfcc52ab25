#!/usr/bin/env bash
# Start-up cost of `sync --version` next to a dynamically linked C++ hello
# world built the same way (bench/startup/hello.cpp), timed side by side with
# hyperfine. The version answer must stay within 1.3 times the hello world's
# median and must not get as far as the settings, the registry or the
# JavaScript engine.
#
#   bench/startup.sh [BUILD_DIR]     (default: build; configured already)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
limit=1.3
cmake --build "$build" --target sync startup_hello >/dev/null
sync="$build/bin/sync"
hello="$build/bin/startup_hello"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== what sync --version touches"
# Besides the dynamic loader's own files, nothing is opened: no settings, no
# registry database, no worker payload.
strace -f -qq -e trace=open,openat,creat -o "$work/trace" "$sync" --version >/dev/null
opened=$(grep -o '"[^"]*"' "$work/trace" | tr -d '"' |
  grep -v -E '^/etc/ld\.so\.(cache|preload)$|^(/usr)?/lib(64|/x86_64-linux-gnu|/aarch64-linux-gnu)?/[^/]*\.so[.0-9]*$' || true)
if [ -n "$opened" ]; then
  echo "sync --version opened files it has no need for:"
  echo "$opened"
  exit 1
fi
echo "files opened beyond the shared libraries: none"
# The engine is linked statically, so it shows only as a call; gdb stops on
# the engine's runtime creation if --version ever reaches it.
if nm "$sync" | grep -q ' T JS_NewRuntime$'; then
  if command -v gdb >/dev/null; then
    if gdb -q -batch -ex 'break JS_NewRuntime' -ex run --args "$sync" --version 2>&1 |
      grep -q 'Breakpoint 1, '; then
      echo "sync --version creates a JavaScript runtime"
      exit 1
    fi
    echo "JavaScript runtime created: no"
  else
    echo "JavaScript runtime check skipped: gdb is not installed"
  fi
else
  echo "JavaScript runtime created: no (the engine is not linked)"
fi

echo
echo "== start-up, side by side"
hyperfine -N --warmup 20 --runs 300 --export-json "$work/startup.json" \
  "$hello" "$sync --version"

python3 - "$work/startup.json" "$limit" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
limit = float(sys.argv[2])
hello, sync = (r["median"] for r in results)
ratio = sync / hello
print(f"\nmedian: hello world {hello * 1000:.2f} ms, sync --version {sync * 1000:.2f} ms, "
      f"ratio {ratio:.2f} (limit {limit})")
sys.exit(0 if ratio <= limit else 1)
PY
