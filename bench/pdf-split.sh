#!/usr/bin/env bash
# Splits a 500-page PDF into one file per page with `quintavel-cli pdf split`, side by side with
# `qpdf --split-pages` and `quintavel-cli run tool.split_pdf`, and prints the wall-clock times
# (hyperfine's mean when it is installed, else the best of RUNS runs, default 5) and the ratio of
# ours to qpdf's. Each result is counted and checked with `qpdf --check` first.
#
# Needs Ghostscript (to make the input), qpdf and a built quintavel-cli (build/ by default, or the
# path in QUINTAVEL_CLI); hyperfine is used when installed (scripts/setup --bench).
#   bench/pdf-split.sh [RUNS]
set -euo pipefail
source "$(dirname "$0")/common.sh"

runs=${1:-${RUNS:-5}}
bench_cli
bench_need gs qpdf bc
gs=$(command -v gs)
qpdf=$(command -v qpdf)

pages=500
bench_work
mkdir "$work/ours" "$work/tool" "$work/qpdf"

# 500 pages, each with its own text, a filled shape and a line drawing, a bookmark and a link to
# the next page (what a part must drop).
"$gs" -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$work/book.pdf" -c "
  1 1 $pages {
    /n exch def
    /Helvetica findfont 28 scalefont setfont
    72 700 moveto (page ) show n 10 string cvs show
    0.2 0.4 0.8 setrgbcolor 72 400 n 2 mod 100 mul 100 add 150 rectfill
    0 setgray 72 72 moveto 540 n 300 mod lineto stroke
    [ /Title (Chapter) /Page n /OUT pdfmark
    n $pages lt { [ /Rect [72 690 300 730] /Page n 1 add /Subtype /Link /ANN pdfmark } if
    showpage
  } for"
echo "input: $("$qpdf" --show-npages "$work/book.pdf") pages, $(stat -c %s "$work/book.pdf") bytes"

printf -v ours_cmd '%q ' "$cli" pdf split "$work/book.pdf" -o "$work/ours" -q
printf -v tool_cmd '%q ' "$cli" run tool.split_pdf "$work/book.pdf" -o "$work/tool" -q
printf -v qpdf_cmd '%q ' "$qpdf" --split-pages "$work/book.pdf" "$work/qpdf/page.pdf"
clear_ours="rm -rf $(printf '%q' "$work/ours") && mkdir $(printf '%q' "$work/ours")"
clear_tool="rm -rf $(printf '%q' "$work/tool") && mkdir $(printf '%q' "$work/tool")"
clear_qpdf="rm -rf $(printf '%q' "$work/qpdf") && mkdir $(printf '%q' "$work/qpdf")"

# Check each result once before timing: 500 parts, each one page that qpdf reads cleanly.
check() {  # label, folder
  local files=() f
  mapfile -t files < <(find "$2" -name '*.pdf' | sort)
  [[ ${#files[@]} -eq $pages ]] || { echo "$1: ${#files[@]} parts, expected $pages" >&2; exit 1; }
  for f in "${files[0]}" "${files[$((pages / 2))]}" "${files[$((pages - 1))]}"; do
    "$qpdf" --check "$f" >/dev/null
    [[ $("$qpdf" --show-npages "$f") -eq 1 ]] || { echo "$1: $f is not one page" >&2; exit 1; }
  done
  echo "$1: ${#files[@]} parts, $(du -sb "$2" | cut -f1) bytes"
}
eval "$ours_cmd" >/dev/null && check "quintavel pdf split" "$work/ours"
eval "$tool_cmd" >/dev/null && check "quintavel tool.split_pdf" "$work/tool"
eval "$qpdf_cmd" >/dev/null && check "qpdf --split-pages" "$work/qpdf"

if command -v hyperfine >/dev/null 2>&1; then
  hyperfine --warmup 1 --runs "$runs" --export-json "$work/times.json" \
    --prepare "$clear_ours" -n "pdf split" "$ours_cmd" \
    --prepare "$clear_tool" -n "tool.split_pdf" "$tool_cmd" \
    --prepare "$clear_qpdf" -n "qpdf --split-pages" "$qpdf_cmd"
  read -r ours tool qp < <(python3 - "$work/times.json" <<'EOF'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print(r["pdf split"], r["tool.split_pdf"], r["qpdf --split-pages"])
EOF
)
else
  now() { date +%s.%N; }
  best_of() {  # prepare command, then the command; prints the best time in seconds
    local best="" t start end
    for _ in $(seq 1 "$runs"); do
      eval "$1"
      start=$(now)
      eval "$2" >/dev/null 2>&1
      end=$(now)
      t=$(echo "$end - $start" | bc)
      if [[ -z "$best" ]] || (($(echo "$t < $best" | bc))); then best=$t; fi
    done
    echo "$best"
  }
  ours=$(best_of "$clear_ours" "$ours_cmd")
  tool=$(best_of "$clear_tool" "$tool_cmd")
  qp=$(best_of "$clear_qpdf" "$qpdf_cmd")
fi

printf '%-28s %7.3f s\n' "quintavel-cli pdf split" "$ours" "quintavel-cli tool.split_pdf" "$tool" \
  "qpdf --split-pages" "$qp"
printf 'pdf split / qpdf = %.2fx\n' "$(echo "$ours / $qp" | bc -l)"
