#!/usr/bin/env bash
# Merges seven large PDFs (nine or ten pages each, a picture on every page, some 2.9 MB in all)
# into one, with `quintavel-cli merge`, with poppler's `pdfunite` and with `qpdf --empty --pages`,
# each run several times by hyperfine, and prints the mean times and the ratio of ours to the
# faster peer's; then runs the three by turns and prints the medians of wall and processor time
# and the best of three. Every result is checked with `qpdf --check` and `pdfinfo` first.
#
# Needs ImageMagick's convert and Ghostscript (to make the inputs), a built quintavel-cli (build/
# by default, or the path in QUINTAVEL_CLI), pdfunite and pdfinfo (poppler-utils), qpdf and
# hyperfine (`scripts/setup --bench` installs hyperfine).
#   bench/merge-large-pdf.sh [RUNS]
set -euo pipefail
source "$(dirname "$0")/common.sh"

runs=${1:-10}
bench_cli
bench_need convert gs pdfunite pdfinfo qpdf hyperfine
convert=$(command -v convert)
gs=$(command -v gs)
pdfunite=$(command -v pdfunite)
pdfinfo=$(command -v pdfinfo)
qpdf=$(command -v qpdf)

documents=7
bench_work
mkdir "$work/pictures" "$work/in" "$work/out"

# One picture per page, each different: coloured noise, softened, with a disc on it (some 40 KB
# as a JPEG).
make_picture() {
  local n=$1
  "$convert" -seed "$((10#$n))" -size 900x650 xc:'#8090a0' -channel RGB +noise Random +channel -blur 0x3 \
    -fill "#$(printf '%02x%02x%02x' $((10#$n * 37 % 256)) $((10#$n * 91 % 256)) 200)" \
    -draw "circle 450,325 450,$((100 + 10#$n))" -type TrueColor -quality 80 "$work/pictures/p-$n.jpg"
}
# Document n: nine pages (ten for the last), each a heading and its picture, kept as a JPEG.
make_document() {
  local n=$1 pages=9 p program=""
  [[ $n -eq $documents ]] && pages=10
  program='/Helvetica findfont 24 scalefont setfont'
  for p in $(seq 1 "$pages"); do
    program+="
      72 740 moveto (document $n, page $p) show
      gsave 40 200 translate 530 383 scale /DeviceRGB setcolorspace
      << /ImageType 1 /Width 900 /Height 650 /BitsPerComponent 8 /Decode [0 1 0 1 0 1]
         /ImageMatrix [900 0 0 -650 0 650]
         /DataSource ($work/pictures/p-$(printf '%02d' $(((n - 1) * 9 + p))).jpg) (r) file /DCTDecode filter >> image
      grestore showpage"
  done
  printf '%s\n' "$program" >"$work/pictures/doc-$n.ps"
  "$gs" -q -dSAFER --permit-file-read="$work/pictures/" -dBATCH -dNOPAUSE -sDEVICE=pdfwrite \
    -o "$work/in/doc-$n.pdf" "$work/pictures/doc-$n.ps"
}
export -f make_picture make_document
export convert gs work documents
seq -w 1 64 | xargs -P 3 -I{} bash -c 'make_picture {}'
seq 1 "$documents" | xargs -P 3 -I{} bash -c 'make_document {}'
inputs=("$work"/in/doc-*.pdf)
echo "inputs: ${#inputs[@]} documents, $(du -cb "${inputs[@]}" | tail -1 | cut -f1) bytes"

ours() { "$cli" merge "${inputs[@]}" -o "$work/out" -q >/dev/null; }
# The output folder is emptied before each timed run of ours, so every run writes the same name.
printf -v ours_cmd '%q ' "$cli" merge "${inputs[@]}" -o "$work/out" -q
printf -v unite_cmd '%q ' "$pdfunite" "${inputs[@]}" "$work/pdfunite.pdf"
printf -v qpdf_cmd '%q ' "$qpdf" --empty --pages "${inputs[@]}" -- "$work/qpdf.pdf"

# Check each result once before timing.
ours
eval "$unite_cmd"
eval "$qpdf_cmd"
made="$work/out/doc-1 (merged).pdf"
bench_check_pdfs "$made" "$work/pdfunite.pdf" "$work/qpdf.pdf"

bench_merge_timings "$runs" "$made" "$ours_cmd" "$work/pdfunite.pdf" "$unite_cmd" "$work/qpdf.pdf" "$qpdf_cmd"
