#!/usr/bin/env bash
# `sync update` against a local nginx asset server holding a check manifest
# of 50 files of 1 MiB each, timed side by side with hyperfine against what
# any client must do for the same result:
#   nothing changed: one curl process sending the same HEAD requests, then
#                    sha256sum of the same files (target: at most 1.3x);
#   first run:       one curl process downloading the same files one after
#                    the other, then sha256sum of them (target: at most 1.2x).
# The tool is sync-e2e, whose asset server name reaches nginx through
# HTTP_PROXY; curl goes through the same proxy to the same URLs.
#   bench/update/update.sh [BUILD_DIR]     (default: build, configured already)
#   RUNS=... bench/update/update.sh
set -euo pipefail
. "$(dirname "$0")/../lib/nginx.sh"
cd "$(dirname "$0")/../.."

build=${1:-build}
runs=${RUNS:-20}
files=50
cmake --build "$build" --target sync-e2e >/dev/null
sync=$(realpath "$build/bin/sync-e2e")
base=http://assets.sync-e2e.test/sync

work=$(mktemp -d)
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www/sync/checks" "$work/tmp" "$work/registry" "$work/curl"
for i in $(seq -w 1 $files); do
  head -c 1M /dev/urandom > "$work/www/sync/checks/file$i.bin"
done
python3 - "$work/www/sync" "$files" <<'PY'
import hashlib, json, os, sys
root, count = sys.argv[1], int(sys.argv[2])
names = [f"file{i:02d}.bin" for i in range(1, count + 1)]
json.dump({"files": {n: n for n in names}}, open(f"{root}/checks/manifest.json", "w"))
digest = lambda p: hashlib.sha256(open(p, "rb").read()).hexdigest()
hashes = {f"checks/{n}": digest(f"{root}/checks/{n}") for n in names}
hashes["checks/manifest.json"] = digest(f"{root}/checks/manifest.json")
json.dump({"hashes": hashes}, open(f"{root}/assets-manifest.json", "w"))
PY

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
nginx_conf "$work" <<CONF
  sendfile on;
  keepalive_requests 100000;
  server { listen 127.0.0.1:$port; root $work/www; }
CONF
nginx -p "$work" -c "$work/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
proxy=http://127.0.0.1:$port
for _ in $(seq 100); do
  curl -sf -o /dev/null -x "$proxy" "$base/assets-manifest.json" && break
  sleep 0.1
done

export RIX_REGISTRY_DIR=$work/registry LOCALAPPDATA=$work/app HTTP_PROXY=$proxy NO_PROXY= no_proxy=
synced=$work/app/Brindle\ Software/rix/.sync

# The same URLs for curl: the catalog, the check manifest and its files.
urls=("$base/assets-manifest.json" "$base/checks/manifest.json")
outs=(-o "$work/curl/assets-manifest.json" -o "$work/curl/manifest.json")
for i in $(seq -w 1 $files); do
  urls+=("$base/checks/file$i.bin")
  outs+=(-o "$work/curl/file$i.bin")
done
curl_head="curl -sS -x $proxy -I ${urls[*]} >/dev/null && sha256sum $work/curl/*.bin >/dev/null"
fetch_args=()
for n in "${!urls[@]}"; do fetch_args+=("${outs[$((2 * n))]}" "${outs[$((2 * n + 1))]}" "${urls[$n]}"); done
curl_get="curl -sS -x $proxy ${fetch_args[*]} && sha256sum $work/curl/*.bin >/dev/null"

# Both sides must end where a sync ends.
"$sync" update >/dev/null
eval "$curl_get"
[ "$(ls "$synced/checks" | wc -l)" -eq $((files + 1)) ] || { echo "sync did not fetch every file" >&2; exit 1; }
for i in $(seq -w 1 $files); do
  cmp -s "$work/www/sync/checks/file$i.bin" "$synced/checks/file$i.bin"
  cmp -s "$work/www/sync/checks/file$i.bin" "$work/curl/file$i.bin"
done

echo "== nothing changed"
hyperfine --warmup 2 --runs "$runs" --export-json "$work/unchanged.json" \
  -n "curl HEAD + sha256sum" "$curl_head" \
  -n "sync update" "'$sync' update >/dev/null"

echo
echo "== first run"
hyperfine --warmup 1 --runs "$runs" --export-json "$work/first.json" \
  --prepare "rm -rf '$work/app' $work/curl/*" \
  -n "curl GET + sha256sum" "$curl_get" \
  -n "sync update" "'$sync' update >/dev/null"

python3 - "$work/unchanged.json" 1.3 "$work/first.json" 1.2 <<'PY'
import json, sys
failed = False
for path, limit in ((sys.argv[1], float(sys.argv[2])), (sys.argv[3], float(sys.argv[4]))):
    peer, sync = json.load(open(path))["results"]
    ratio = sync["median"] / peer["median"]
    verdict = "ok" if ratio <= limit else "over the target"
    failed |= ratio > limit
    print(f"{peer['command']}: median {peer['median'] * 1000:.1f} ms; sync update: median "
          f"{sync['median'] * 1000:.1f} ms; ratio {ratio:.2f} (target {limit}): {verdict}")
sys.exit(1 if failed else 0)
PY
