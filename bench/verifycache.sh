#!/usr/bin/env bash
# The check of a Node.js executable's verify-cache record for an 84 MiB
# signed image, side by side with one SHA-256 pass over the same file
# (openssl dgst), timed with hyperfine in one run. Fails when the ratio of
# medians exceeds 1.1.
#   bench/verifycache.sh [BUILD_DIR]     (default: build)
# Needs the build's verifycache_driver, make-test-pe and test PKI, and
# hyperfine and osslsigncode (scripts/install-deps).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
pki=$build/test-pki
for f in "$build/bin/verifycache_driver" "$build/bin/make-test-pe" "$pki/root.pem"; do
  [ -e "$f" ] || { echo "missing $f: build first (cmake --build $build)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
node=$work/data/nodejs/v20.11.1/node.exe
mkdir -p "$(dirname "$node")"
"$build/bin/make-test-pe" "$work/big.exe" --code-size $((84 * 1024 * 1024))
osslsigncode sign -certs "$pki/signer-ec256.chain.pem" -key "$pki/signer-ec256.key.pem" -h sha256 \
  -in "$work/big.exe" -out "$node" >/dev/null
rm "$work/big.exe"
sync "$node"  # no writeback during the runs

export SSL_CERT_FILE=$pki/root.pem RIX_REGISTRY_DIR=$work/registry RIX_KEY_STORAGE_DIR=$work/keys
unset RIX_PKCS11_URI
"$build/bin/verifycache_driver" sign "$node"
"$build/bin/verifycache_driver" check "$node"

hyperfine --warmup 2 --runs 15 --export-json "$work/times.json" \
  -n check "$build/bin/verifycache_driver check $node" \
  -n sha256 "openssl dgst -sha256 $node"

python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
ratio = r["check"] / r["sha256"]
print(f"median check {r['check'] * 1000:.1f} ms, sha256 {r['sha256'] * 1000:.1f} ms: {ratio:.3f}x")
sys.exit(0 if ratio <= 1.1 else 1)
PY
