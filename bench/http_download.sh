#!/usr/bin/env bash
# Times the download of a 256 MiB file from a local nginx to a file, side by
# side in one hyperfine run: the curl command line, and Download (through
# bench/http_download's driver) with the download cache off and on. Every
# run starts with an empty cache, so the cached run writes the cache file
# and the destination in full.
#   bench/http_download.sh            (build first: ninja -C build http_download_driver)
#   BUILD_DIR=... RUNS=... bench/http_download.sh
set -euo pipefail
. "$(dirname "$0")/lib/nginx.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
driver=$build/bin/http_download_driver
runs=${RUNS:-10}
[ -x "$driver" ] || { echo "missing $driver: build http_download_driver first" >&2; exit 1; }

work=$(mktemp -d)
nginx_pid=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/www" "$work/tmp" "$work/out" "$work/data"
head -c 256M /dev/urandom > "$work/www/big.bin"
nginx_conf "$work" <<CONF
  sendfile on;
  server { listen 127.0.0.1:$port; root $work/www; }
CONF
nginx -p "$work" -c "$work/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
url="http://127.0.0.1:$port/big.bin"
for _ in $(seq 100); do
  curl -sf -o /dev/null -r 0-0 "$url" && break
  sleep 0.1
done

hyperfine --warmup 1 --runs "$runs" --export-markdown "$work/results.md" --export-json "$work/results.json" \
  --prepare "rm -rf $work/data/.cache $work/out/curl.bin $work/out/off.bin $work/out/on.bin" \
  -n "curl" "curl -sS -o $work/out/curl.bin $url" \
  -n "Download, cache off" "$driver $url $work/out/off.bin" \
  -n "Download, cache on" "$driver --cache $work/data $url $work/out/on.bin"
# The runs above delete their outputs first; check one of each afterwards.
"$driver" "$url" "$work/out/off.bin"
"$driver" --cache "$work/data" "$url" "$work/out/on.bin"
cmp "$work/www/big.bin" "$work/out/off.bin"
cmp "$work/www/big.bin" "$work/out/on.bin"
echo
cat "$work/results.md"
# Throughput against curl: curl's median time over the other's.
python3 - "$work/results.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
curl = results["curl"]["median"]
for name, r in results.items():
    print(f"{name}: median {r['median'] * 1000:.0f} ms, throughput {curl / r['median']:.2f}x curl")
PY
