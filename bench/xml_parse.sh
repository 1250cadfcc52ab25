#!/usr/bin/env bash
# The xml module on a 5 MiB feed-like document, next to Python's
# xml.etree.ElementTree.fromstring of the same bytes (both build a whole
# tree): whole processes timed side by side with hyperfine, then the parse
# alone in each (median of 30 in-process runs). The worker must stay within
# 1.5 times Python's median in both.
#
#   bench/xml_parse.sh [BUILD_DIR]     (default: build; configured already)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
limit=1.5
cmake --build "$build" --target xml_parse_driver >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/feed.xml" <<'PY'
import sys
items = []
size = 0
i = 0
while size < 5 * 1024 * 1024:
    item = (f'<item id="{i}" xml:lang="en"><title>Release {i} &amp; notes &#8212; part {i % 7}</title>'
            f'<link>https://releases.example/v{i}</link><dc:creator>Team {i % 13}</dc:creator>'
            f'<category domain="rix">updates</category><pubDate>Mon, 06 Apr 2026 10:{i % 60:02d}:00 GMT</pubDate>'
            f'<description><![CDATA[<p>Fixes for <b>item {i}</b>.</p>]]> and more text {i}</description>'
            f'<guid isPermaLink="false">urn:rix:{i:08d}</guid></item>\n')
    items.append(item)
    size += len(item)
    i += 1
doc = ('<?xml version="1.0" encoding="UTF-8"?>\n'
       '<rss version="2.0" xmlns:dc="http://purl.org/dc/elements/1.1/"><channel>\n'
       + "".join(items) + '</channel></rss>\n')
open(sys.argv[1], "w", encoding="utf-8").write(doc)
PY

# The interpreter itself, not a wrapper script that would add its own start.
python=$(python3 -c 'import sys; print(sys.executable)')
py_parse='import sys, xml.etree.ElementTree as ET; ET.fromstring(open(sys.argv[1], "rb").read())'
hyperfine -N --warmup 3 --runs 30 --export-json "$work/xml.json" \
  "$python -c '$py_parse' $work/feed.xml" "$build/bin/xml_parse_driver $work/feed.xml"

python_alone=$(python3 - "$work/feed.xml" <<'PY'
import statistics, sys, time, xml.etree.ElementTree as ET
data = open(sys.argv[1], "rb").read()
times = []
for _ in range(30):
    start = time.perf_counter()
    ET.fromstring(data)
    times.append((time.perf_counter() - start) * 1000)
print(f"{statistics.median(times):.2f}")
PY
)
worker_alone=$("$build/bin/xml_parse_driver" "$work/feed.xml" 30)

python3 - "$work/xml.json" "$limit" "$python_alone" "$worker_alone" "$(stat -c %s "$work/feed.xml")" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
limit = float(sys.argv[2])
py_alone, worker_alone, size = float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
py, worker = (r["median"] for r in results)
whole = worker / py
alone = worker_alone / py_alone
print(f"\n{size} bytes. whole process medians: python {py * 1000:.2f} ms, worker {worker * 1000:.2f} ms, "
      f"ratio {whole:.2f}; parse alone: python {py_alone:.2f} ms, worker {worker_alone:.2f} ms, "
      f"ratio {alone:.2f} (limit {limit})")
sys.exit(0 if whole <= limit and alone <= limit else 1)
PY
