#!/usr/bin/env bash
# Merges 100 two-page PDFs into one, with `quintavel-cli merge`, with poppler's `pdfunite` and with
# `qpdf --empty --pages`, each run several times by hyperfine, and prints the mean times and the
# ratio of ours to pdfunite's; then runs the three by turns and prints the medians of wall and
# processor time and the best of three. Every result is checked with `qpdf --check` and `pdfinfo`
# first.
#
# Needs Ghostscript (to make the inputs), a built quintavel-cli (build/ by default, or the path in
# QUINTAVEL_CLI), pdfunite and pdfinfo (poppler-utils), qpdf and hyperfine
# (`scripts/setup --bench` installs hyperfine).
#   bench/merge-100-pdf.sh [RUNS]
set -euo pipefail
source "$(dirname "$0")/common.sh"

runs=${1:-10}
bench_cli
bench_need gs pdfunite pdfinfo qpdf hyperfine
gs=$(command -v gs)
pdfunite=$(command -v pdfunite)
pdfinfo=$(command -v pdfinfo)
qpdf=$(command -v qpdf)

count=100
bench_work
mkdir "$work/in" "$work/out"

# 100 different two-page documents: text, a filled shape and a line drawing per page.
make_one() {
  local n=$1
  "$gs" -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$work/in/doc-$n.pdf" -c "
    /Helvetica findfont 28 scalefont setfont
    72 700 moveto (document $n, page one) show
    0.2 0.4 0.8 setrgbcolor 72 400 200 150 rectfill
    0 setgray 72 72 moveto 540 300 lineto stroke showpage
    /Times-Roman findfont 18 scalefont setfont
    72 700 moveto (document $n, page two) show
    1 0.5 0 setrgbcolor 300 300 100 0 360 arc fill showpage"
}
export -f make_one
export gs work
seq -w 1 "$count" | xargs -P 3 -I{} bash -c 'make_one {}'
inputs=("$work"/in/doc-*.pdf)

ours() { "$cli" merge "${inputs[@]}" -o "$work/out" -q >/dev/null; }
# The output folder is emptied before each timed run of ours, so every run writes the same name.
printf -v ours_cmd '%q ' "$cli" merge "${inputs[@]}" -o "$work/out" -q
printf -v unite_cmd '%q ' "$pdfunite" "${inputs[@]}" "$work/pdfunite.pdf"
printf -v qpdf_cmd '%q ' "$qpdf" --empty --pages "${inputs[@]}" -- "$work/qpdf.pdf"

# Check each result once before timing.
ours
eval "$unite_cmd"
eval "$qpdf_cmd"
made="$work/out/doc-001 (merged).pdf"
bench_check_pdfs "$made" "$work/pdfunite.pdf" "$work/qpdf.pdf"

bench_merge_timings "$runs" "$made" "$ours_cmd" "$work/pdfunite.pdf" "$unite_cmd" "$work/qpdf.pdf" "$qpdf_cmd"
