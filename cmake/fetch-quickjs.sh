#!/usr/bin/env bash
# Fetches the QuickJS source tarball from the distribution archive's next
# release, without touching the system's apt state, and checks its digest.
# Usage: fetch-quickjs.sh WORKDIR TARBALL SHA256
set -euo pipefail
work=$1 tarball=$2 sha=$3

check() { echo "$sha  $work/$tarball" | sha256sum --check --status; }

if [ -f "$work/$tarball" ] && check; then exit 0; fi

# The archive URI comes from the machine's own apt configuration: the first
# non-security archive of either the deb822 or the one-line source format.
uri=""
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  uri=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; exit } }' "$f")
  [ -n "$uri" ] && break
done
if [ -z "$uri" ]; then
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    uri=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { if ($i !~ /security/) { print $i; exit } ; break } }' "$f")
    [ -n "$uri" ] && break
  done
fi
if [ -z "$uri" ]; then
  echo "quickjs: no archive URI found in the apt configuration" >&2
  exit 1
fi

mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"
list="$work/apt/sources.list"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri trixie main" > "$list"
opts=(-o "Dir::Etc::sourcelist=$list" -o Dir::Etc::sourceparts=/dev/null
      -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
      -o Debug::NoLocking=1 -qq)

if ! apt-get "${opts[@]}" update >"$work/apt/update.log" 2>&1; then
  echo "quickjs: fetching the source index failed (see $work/apt/update.log)" >&2
  exit 1
fi
if ! (cd "$work/src" && apt-get "${opts[@]}" source --download-only quickjs >"$work/apt/source.log" 2>&1); then
  echo "quickjs: fetching the source package failed (see $work/apt/source.log)" >&2
  exit 1
fi
if [ ! -f "$work/src/$tarball" ]; then
  echo "quickjs: the source package has no $tarball (another version was served)" >&2
  exit 1
fi
mv "$work/src/$tarball" "$work/$tarball"
if ! check; then
  echo "quickjs: SHA-256 mismatch for $tarball: expected $sha, got $(sha256sum "$work/$tarball" | cut -d' ' -f1)" >&2
  rm -f "$work/$tarball"
  exit 1
fi
