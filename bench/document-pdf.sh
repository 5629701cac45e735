#!/usr/bin/env bash
# Lays out a 200-section Markdown file and a 5,000-row CSV file as PDF with `quintavel-cli convert
# --to pdf` (in-process layout) and with `soffice --headless --convert-to pdf` (LibreOffice, with a
# profile of its own that the warm-up run creates), and prints the mean wall-clock time of each
# (hyperfine, RUNS runs after one warm-up), the processor time (user and system) beside it, and
# how many times faster the in-process layout is.
#   bench/document-pdf.sh [RUNS]
# Needs a built quintavel-cli (build/ by default, or the path in QUINTAVEL_CLI), LibreOffice and
# hyperfine (scripts/setup --bench).
set -euo pipefail
source "$(dirname "$0")/common.sh"

runs=${1:-5}
bench_cli
bench_need soffice hyperfine
soffice=$(command -v soffice)

bench_work

bench_markdown "$work/notes.md"

{
  echo "id,city,country,amount,date,note"
  for i in $(seq 1 5000); do
    echo "$i,City $((i % 97)),Land $((i % 13)),$((i * 37)).$((i % 100)),2024-$(printf %02d $((i % 12 + 1)))-$(printf %02d $((i % 28 + 1))),\"note $i, with a comma\""
  done
} >"$work/table.csv"

profile="file://$work/profile"
# quintavel-cli never overwrites a result, so each of its runs works in a fresh folder.
echo "Document PDF layout on $(nproc) cores, mean of $runs runs (LibreOffice warmed up once):"
for input in notes.md table.csv; do
  prepare="rm -rf $work/out && mkdir $work/out && cp $work/$input $work/out/"
  hyperfine --style none --runs "$runs" --warmup 1 --export-json "$work/$input.json" \
    --prepare "$prepare" \
    -n "quintavel-cli" "$cli convert $work/out/$input --to pdf -q" \
    -n "soffice" "$soffice -env:UserInstallation=$profile --headless --norestore --convert-to pdf --outdir $work/lo $work/$input" \
    >/dev/null
  python3 - "$work/$input.json" "$input ($(wc -c <"$work/$input") bytes)" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
ours, theirs = results[0], results[1]
def line(r):
    return f"{r['command']:<13} {r['mean'] * 1000:8.1f} ms (cpu {(r['user'] + r['system']) * 1000:7.1f} ms)"
print(f"  {sys.argv[2]}")
print(f"    {line(ours)}   {line(theirs)}   {theirs['mean'] / ours['mean']:.1f}x faster")
PY
  # One more run of each, to show how many pages they made.
  eval "$prepare"
  "$cli" convert "$work/out/$input" --to pdf -q >/dev/null
  "$soffice" -env:UserInstallation="$profile" --headless --norestore --convert-to pdf --outdir "$work/lo" \
    "$work/$input" >/dev/null 2>&1
  if command -v pdfinfo >/dev/null 2>&1; then
    echo "    pages: quintavel-cli $(pdfinfo "$work/out/${input%.*}.pdf" | sed -n 's/^Pages: *//p')," \
      "soffice $(pdfinfo "$work/lo/${input%.*}.pdf" | sed -n 's/^Pages: *//p')"
  fi
done
