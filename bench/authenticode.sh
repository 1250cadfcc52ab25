#!/usr/bin/env bash
# Verifying a signed ~80 MiB PE image, side by side with osslsigncode verify
# and with one SHA-256 pass over the same file (openssl dgst).
#   bench/authenticode.sh [BUILD_DIR]     (default: build)
# Needs the build's authenticode-check, make-test-pe and test PKI, and
# hyperfine and osslsigncode (scripts/install-deps).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
pki=$build/test-pki
for f in "$build/bin/authenticode-check" "$build/bin/make-test-pe" "$pki/root.pem"; do
  [ -e "$f" ] || { echo "missing $f: build first (cmake --build $build)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/make-test-pe" "$work/big.exe" --code-size $((80 * 1024 * 1024))
osslsigncode sign -certs "$pki/signer-ec256.chain.pem" -key "$pki/signer-ec256.key.pem" -h sha256 \
  -in "$work/big.exe" -out "$work/big.signed.exe" >/dev/null
sync "$work/big.signed.exe"  # no writeback during the runs
export SSL_CERT_FILE=$pki/root.pem
"$build/bin/authenticode-check" "$work/big.signed.exe"

hyperfine --warmup 2 --runs 15 \
  -n verifier "$build/bin/authenticode-check $work/big.signed.exe" \
  -n osslsigncode "osslsigncode verify -CAfile $pki/root.pem -in $work/big.signed.exe" \
  -n sha256 "openssl dgst -sha256 $work/big.signed.exe"
