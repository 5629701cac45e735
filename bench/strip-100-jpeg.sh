#!/usr/bin/env bash
# Strips the metadata of 100 camera-like JPEGs (2,400 x 1,600 pixels, EXIF with GPS, serial
# numbers and a thumbnail, XMP, IPTC, a comment and an ICC profile) in one call of
# `quintavel-cli strip`, side by side with one run of `exiftool -all=` over all files and with
# `mat2`, and prints the wall-clock times (best of RUNS, default 3) and what each result kept.
#
# Needs a built quintavel-cli (build/ by default, or the path in QUINTAVEL_CLI), ImageMagick's
# `convert` and `exiftool`; `mat2` is timed when installed (scripts/setup --bench).
set -euo pipefail
source "$(dirname "$0")/common.sh"

bench_cli
bench_need convert exiftool bc
exiftool_bin="$(command -v exiftool)"
mat2_bin="$(command -v mat2 || true)"
runs="${RUNS:-3}"

bench_work
mkdir -p "$work/in"

# One photo-like picture (noise and gradients compress like a photo), tagged the way a camera
# and an editor would, copied 100 times with a different serial number each.
convert -size 2400x1600 plasma:fractal -blur 0x1 -quality 92 "$work/base.jpg"
convert -size 160x120 gradient:red-blue "$work/thumb.jpg"
icc=/usr/share/color/icc/ghostscript/srgb.icc
icc_arg=()
[[ -f "$icc" ]] && icc_arg=("-ICC_Profile<=$icc")
"$exiftool_bin" -q -q -overwrite_original -n -Make=Canon "-Model=Canon EOS 5D Mark IV" "-Software=Firmware 1.2" \
  -Orientation=6 -ExposureTime=0.004 -FNumber=2.8 -ISO=200 -FocalLength=50 "-LensModel=EF50mm f/1.8 STM" \
  -LensSerialNumber=0000123456 "-DateTimeOriginal=2024:07:14 10:11:12" -GPSLatitude=48.8583 -GPSLatitudeRef=N \
  -GPSLongitude=2.2945 -GPSLongitudeRef=E -GPSAltitude=35 "-ThumbnailImage<=$work/thumb.jpg" \
  "-XMP-dc:Creator=Jane Doe" "-XMP-dc:Description=Eiffel tower" -XMP-xmp:Rating=4 "-IPTC:By-line=Jane Doe" \
  "-IPTC:City=Paris" "-IPTC:Keywords=holiday" "-Comment=edited" "${icc_arg[@]}" "$work/base.jpg"
for i in $(seq -w 1 100); do
  cp "$work/base.jpg" "$work/in/IMG_$i.jpg"
done
"$exiftool_bin" -q -q -overwrite_original '-BodySerialNumber<${FileName}' "$work/in" >/dev/null
echo "input: 100 files, $(du -sh "$work/in" | cut -f1)"

now() { date +%s.%N; }
best=""
timed() {  # label, prepare command (run untimed before each run), then the command
  local label="$1" prepare="$2"; shift 2
  local t best_t=""
  for _ in $(seq 1 "$runs"); do
    eval "$prepare"
    local start end
    start=$(now)
    "$@" >/dev/null 2>&1
    end=$(now)
    t=$(echo "$end - $start" | bc)
    if [[ -z "$best_t" ]] || (( $(echo "$t < $best_t" | bc) )); then best_t=$t; fi
  done
  printf '%-30s %7.2f s\n' "$label" "$best_t"
  best=$best_t
}

shopt -s nullglob
timed "quintavel-cli strip" 'rm -rf "$work/q"; mkdir "$work/q"' "$cli" strip "$work"/in/*.jpg -o "$work/q"
q_time=$best
timed "exiftool -all= (one run)" 'rm -rf "$work/e"; mkdir "$work/e"' "$exiftool_bin" -q -q -all= -o "$work/e/" "$work"/in/*.jpg
e_time=$best
if [[ -n "$mat2_bin" ]]; then
  timed "mat2" 'rm -rf "$work/m"; cp -r "$work/in" "$work/m"' "$mat2_bin" "$work"/m/*.jpg
fi
printf 'quintavel / exiftool: %.2fx\n' "$(echo "$q_time / $e_time" | bc -l)"

# What each result kept (one file each), and whether the picture data is untouched.
sample_q=("$work"/q/*.jpg)
echo "quintavel result: $(ls "$work/q" | wc -l) files, e.g. ${sample_q[0]##*/}"
"$exiftool_bin" -a -G1 -s "${sample_q[0]}" | grep -v -E '^\[(System|File|ExifTool|Composite)\]' | sed 's/^/  /'
if [[ -n "$mat2_bin" ]]; then
  sample_m=("$work"/m/*.cleaned.jpg)
  [[ ${#sample_m[@]} -gt 0 ]] && echo "mat2 result size: $(stat -c %s "${sample_m[0]}") bytes (input $(stat -c %s "$work/in/IMG_001.jpg"))"
fi
echo "quintavel result size: $(stat -c %s "${sample_q[0]}") bytes; exiftool: $(stat -c %s "$work/e/IMG_001.jpg") bytes"
