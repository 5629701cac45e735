#!/usr/bin/env bash
# Converts one Markdown file of 200 sections (a heading, two paragraphs with emphasis, a list and a
# small table each) to HTML, DOCX and EPUB with `quintavel-cli convert` and with pandoc, and prints
# the mean wall-clock time of each (hyperfine, RUNS runs after one warm-up) with the processor time
# (user and system) beside it, which a busy machine disturbs less.
#   bench/documents.sh [RUNS]
# Needs a built quintavel-cli (build/ by default, or the path in QUINTAVEL_CLI), pandoc and
# hyperfine (scripts/setup --bench).
set -euo pipefail
source "$(dirname "$0")/common.sh"

runs=${1:-10}
bench_cli
bench_need pandoc hyperfine
pandoc=$(command -v pandoc)

bench_work

bench_markdown "$work/notes.md"

# The result of each run replaces the last one: quintavel-cli never overwrites, so each of its
# runs works in a fresh folder.
prepare="rm -rf $work/out && mkdir $work/out && cp $work/notes.md $work/out/"
echo "200-section Markdown ($(wc -c <"$work/notes.md") bytes) on $(nproc) cores, mean of $runs runs:"
for target in html docx epub; do
  hyperfine --style none --runs "$runs" --warmup 1 --export-json "$work/$target.json" \
    --prepare "$prepare" \
    -n "quintavel-cli $target" "$cli convert $work/out/notes.md --to $target -q" \
    -n "pandoc $target" "$pandoc $work/notes.md -o $work/pandoc.$target" >/dev/null
  python3 - "$work/$target.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
ours, theirs = results[0], results[1]
def line(r):
    return f"{r['command']:<20} {r['mean'] * 1000:8.1f} ms (cpu {(r['user'] + r['system']) * 1000:7.1f} ms)"
print(f"  {line(ours)}   {line(theirs)}   ratio {ours['mean'] / theirs['mean']:.3f}")
PY
done
