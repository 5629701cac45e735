#!/usr/bin/env bash
# Builds the PDF fuzz target and runs it under afl-fuzz until it has done RUNS runs, on PARALLEL
# cores (one main and secondary instances). Seeds: the documents of make_seeds.cpp, plus
# PDFs made by Ghostscript and qpdf (object streams) when they are installed.
# Crashes and hangs end up in build-pdf-fuzz/fuzz-out/<instance>/{crashes,hangs}.
#   libs/formats/pdf/fuzz/pdf/run.sh [RUNS] [PARALLEL]
set -euo pipefail
source "$(dirname "$0")/../../../../../scripts/fuzz-common.sh"
runs=${1:-1000000}
parallel=${2:-2}
build=$fuzz_root/build-pdf-fuzz
fuzz_configure "$build" QUINTAVEL_PDF_FUZZ
ninja -C "$build" -j3 quintavel-pdf-fuzz quintavel-pdf-fuzz-seeds
seeds=$build/fuzz-seeds
rm -rf "$seeds"
"$build/libs/formats/pdf/quintavel-pdf-fuzz-seeds" "$seeds"
if command -v gs >/dev/null 2>&1; then
  "$(command -v gs)" -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$seeds/gs.pdf" \
    -c "/Helvetica findfont 20 scalefont setfont 72 700 moveto (one) show showpage 72 700 moveto (two) show showpage" \
    >/dev/null 2>&1 || true
fi
if command -v qpdf >/dev/null 2>&1; then
  "$(command -v qpdf)" --object-streams=generate "$seeds/letter3.pdf" "$seeds/objstm.pdf" >/dev/null 2>&1 || true
fi
out=$build/fuzz-out
rm -rf "$out"
mkdir -p "$out"
per_instance=$(( (runs + parallel - 1) / parallel ))
for i in $(seq 1 "$parallel"); do
  role=-S
  [ "$i" -eq 1 ] && role=-M
  afl-fuzz -m none -t 5000 -E "$per_instance" -i "$seeds" -o "$out" $role "f$i" \
    -- "$build/libs/formats/pdf/quintavel-pdf-fuzz" >"$out/f$i.log" 2>&1 &
done
wait
total=0
for i in $(seq 1 "$parallel"); do
  fuzz_summary "f$i" "$out/f$i"
  total=$((total + $(awk -F: '/^execs_done/ {gsub(/ /, "", $2); print $2}' "$out/f$i/fuzzer_stats" 2>/dev/null || echo 0)))
done
echo "total: $total runs"
