#!/usr/bin/env bash
# Times `sync news` reading a local feed of 500 entries, whole process,
# side by side in one hyperfine run with the curl command line fetching the
# same feed the same way: over https from nginx, through the tunnelling
# proxy of the feed tests (so the feed keeps its trusted host name), with
# the test PKI's root as the only trusted root. Every entry is older than
# the cut-off, so the run reads and parses the whole feed, stores the check
# time and raises no notification.
#   bench/news/news.sh            (build first: ninja -C build sync sync_test_pki)
#   BUILD_DIR=... RUNS=... MAX_RATIO=... bench/news/news.sh
set -euo pipefail
. "$(dirname "$0")/../lib/nginx.sh"
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=${RUNS:-30}
max_ratio=${MAX_RATIO:-1.5}
pki=$build/test-pki
[ -x "$build/bin/sync" ] || { echo "missing $build/bin/sync: build sync first" >&2; exit 1; }
[ -f "$pki/intermediate.key.pem" ] || { echo "missing $pki: build sync_test_pki first" >&2; exit 1; }

work=$(mktemp -d)
nginx_pid=""
proxy_pid=""
cleanup() {
  [ -n "$proxy_pid" ] && kill "$proxy_pid" 2>/dev/null && wait "$proxy_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

host=rix.brindlesoftware.com
mkdir -p "$work/www" "$work/tmp" "$work/registry" "$work/appdata"
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$work/feed.key.pem" \
  -subj "/CN=$host" -addext "subjectAltName=DNS:$host" -out "$work/feed.csr" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > "$work/ext.cnf"
openssl x509 -req -in "$work/feed.csr" -CA "$pki/intermediate.pem" -CAkey "$pki/intermediate.key.pem" -days 2 \
  -copy_extensions copy -extfile "$work/ext.cnf" -out "$work/feed.pem" 2>/dev/null
cat "$work/feed.pem" "$pki/intermediate.pem" > "$work/feed.chain.pem"

python3 - "$work/www/news.xml" <<'PY'
import sys
items = "".join(
    f"<item><title>Entry {i} &amp; more</title><description>&lt;p&gt;Summary of entry {i}, "
    f"with some text to read.&lt;/p&gt;</description><pubDate>Mon, 01 Jan 2024 00:00:00 GMT</pubDate>"
    f"<link>https://{'rix.brindlesoftware.com'}/news/{i}</link></item>" for i in range(500))
open(sys.argv[1], "w").write(f'<?xml version="1.0"?><rss version="2.0"><channel><title>News</title>{items}</channel></rss>')
PY

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
nginx_conf "$work" <<CONF
  server {
    listen 127.0.0.1:$port ssl http2;
    ssl_certificate $work/feed.chain.pem;
    ssl_certificate_key $work/feed.key.pem;
    root $work/www;
  }
CONF
nginx -p "$work" -c "$work/nginx.conf" -g 'daemon off;' &
nginx_pid=$!

/usr/bin/python3 "$root/tests/e2e/feeds/connect_proxy.py" "$port" "$work/proxy.log" > "$work/proxy.port" &
proxy_pid=$!
for _ in $(seq 100); do
  [ -s "$work/proxy.port" ] && break
  sleep 0.1
done
proxy="http://127.0.0.1:$(cat "$work/proxy.port")"
url="https://$host/news.xml"
for _ in $(seq 100); do
  curl -sf -o /dev/null --proxy "$proxy" --cacert "$pki/root.pem" "$url" && break
  sleep 0.1
done

export RIX_REGISTRY_DIR=$work/registry LOCALAPPDATA=$work/appdata SSL_CERT_FILE=$pki/root.pem HTTPS_PROXY=$proxy
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus
"$build/bin/rixreg" add 'HKCU\Software\Brindle Software\Preferences\rix' /v NewsFeedURL /t REG_SZ /d "$url" /f >/dev/null
out=$("$build/bin/sync" news --since 2100-01-01T00:00:00Z)
[ "$out" = "No new news since 2100-01-01 00:00:00" ] || { echo "unexpected output: $out" >&2; exit 1; }

hyperfine --warmup 3 --runs "$runs" --export-markdown "$work/results.md" --export-json "$work/results.json" \
  -n "curl" "curl -sS -o /dev/null --proxy $proxy --cacert $pki/root.pem $url" \
  -n "sync news" "$build/bin/sync news --since 2100-01-01T00:00:00Z"
echo
cat "$work/results.md"
python3 - "$work/results.json" "$max_ratio" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
curl, news = results["curl"]["median"], results["sync news"]["median"]
ratio = news / curl
print(f"curl: median {curl * 1000:.1f} ms; sync news: median {news * 1000:.1f} ms; ratio {ratio:.2f}")
sys.exit(0 if ratio <= float(sys.argv[2]) else f"sync news takes {ratio:.2f}x curl (at most {sys.argv[2]})")
PY
