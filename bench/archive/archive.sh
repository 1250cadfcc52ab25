#!/usr/bin/env bash
# Unpacking a 5,000-file ZIP (stored) and a 5,000-file tar.gz, and packing
# the same tree into each, by archive_driver (the fs module's extract and
# archive) next to bsdtar, side by side in one hyperfine run per task.
# Fails when a median exceeds LIMIT (default 1.1) times bsdtar's.
#   bench/archive/archive.sh          (build first: ninja -C build archive_driver)
#   BUILD_DIR=... RUNS=... LIMIT=... bench/archive/archive.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
driver=$build/bin/archive_driver
runs=${RUNS:-20}
limit=${LIMIT:-1.1}
[ -x "$driver" ] || { echo "missing $driver: build archive_driver first" >&2; exit 1; }
command -v bsdtar >/dev/null || { echo "bsdtar is missing: scripts/install-deps installs it" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 50 directories of 100 files each, 1 to 16 KiB of text, the same every run.
python3 - <<'PY'
import os, random
random.seed(5000)
words = [''.join(random.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(2, 9))) for _ in range(2000)]
for d in range(50):
    os.makedirs(f"tree/dir{d:02}/sub", exist_ok=True)
    for f in range(100):
        size = random.randint(1024, 16384)
        text = []
        while sum(map(len, text)) < size:
            text.append(random.choice(words) + (' ' if random.random() < 0.9 else '\n'))
        where = "sub/" if f % 4 == 0 else ""
        with open(f"tree/dir{d:02}/{where}file{f:03}.txt", "w") as out:
            out.write(''.join(text)[:size])
PY
echo "tree: $(find tree -type f | wc -l) files, $(du -sh tree | cut -f1)"
bsdtar -cf tree.zip --format zip --options zip:compression=store -C tree .
bsdtar -czf tree.tar.gz -C tree .

# One hyperfine run of bsdtar (first) and the driver; prints the medians and
# their ratio and fails above the limit.
compare() {
  local name=$1 prepare=$2 theirs=$3 ours=$4
  echo
  echo "== $name"
  hyperfine -N --warmup 3 --runs "$runs" --prepare "$prepare" --export-json "$name.json" \
    -n bsdtar "$theirs" -n archive_driver "$ours" >/dev/null
  python3 - "$name.json" "$limit" "$name" <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
limit, name = float(sys.argv[2]), sys.argv[3]
ratio = results["archive_driver"] / results["bsdtar"]
print(f"{name}: bsdtar {results['bsdtar'] * 1000:.1f} ms, archive_driver {results['archive_driver'] * 1000:.1f} ms, "
      f"ratio {ratio:.2f} (limit {limit})")
open("ratios", "a").write(f"{name} {ratio:.3f}\n")
PY
}

fresh="bash -c 'rm -rf $work/out && mkdir $work/out'"
compare extract-zip "$fresh" "bsdtar -xf $work/tree.zip -C $work/out" "$driver extract $work/tree.zip $work/out"
compare extract-tar.gz "$fresh" "bsdtar -xf $work/tree.tar.gz -C $work/out" "$driver extract $work/tree.tar.gz $work/out"
gone="rm -f $work/packed.zip $work/packed.tgz"
compare pack-zip "$gone" "bsdtar -cf $work/packed.zip --format zip --options zip:compression=store -C $work/tree ." \
  "$driver zip $work/tree $work/packed.zip"
compare pack-tar.gz "$gone" "bsdtar -czf $work/packed.tgz -C $work/tree ." "$driver tgz $work/tree $work/packed.tgz"

echo
awk -v limit="$limit" '{ if ($2 > limit) { print "over the limit: " $1 " " $2; bad = 1 } } END { exit bad }' ratios
