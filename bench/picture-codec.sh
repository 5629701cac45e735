#!/usr/bin/env bash
# Decodes a 24-megapixel JPEG and writes it as PNG, JPEG (quality 90) and lossless WebP with the
# picture codec, and does the same with `vips copy` and ImageMagick's `convert` for comparison.
# Prints one line per tool and step, in seconds (the best of RUNS runs).
#
# Then times whole conversions as a user runs them, side by side with libvips (and Ghostscript for
# JPEG to PDF): JPEG to PNG, PNG to JPEG, a JPEG turned clockwise and saved, PNG to TIFF (LZW on
# both sides) and JPEG to PDF. Each line gives the medians (hyperfine, RUNS runs after a warm-up),
# the ratio ours / peer (the goal is at most 1.0) and the peak memory of each side (median of the
# resident set size over RUNS runs), also as a multiple of the decoded picture (the goal is at most
# 1.5x), and the mean CPU seconds (user + system) of each side, which load on the machine changes
# less than the wall time. With BEFORE set to another quintavel-codec-bench, that program's times
# and memory are shown too, and its outputs are compared byte for byte with ours.
# STEPS=0 leaves out the first part.
#   bench/picture-codec.sh [RUNS]
# Needs vips, ImageMagick, Ghostscript and hyperfine (`scripts/setup --bench` installs them).
set -euo pipefail
runs=${1:-2}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-codec-bench

for tool in vips convert-im6.q16 hyperfine gs; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "picture-codec: $tool is missing; run scripts/setup --bench first" >&2
    exit 1
  fi
done
# ImageMagick's own binary (not any wrapper earlier in PATH).
im=$(command -v convert-im6.q16)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUINTAVEL_TESTS=OFF >/dev/null
ninja -C "$build" quintavel-codec-bench >/dev/null
bench=$build/libs/codec/quintavel-codec-bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" make "$work/in.jpg" 6000 4000
echo "input: 6000 x 4000 JPEG, $(stat -c %s "$work/in.jpg") bytes; $(nproc) cores"

best() {  # best wall time in seconds of running "$@" $runs times
  local best_t="" t
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
    if [ -z "$best_t" ] || awk -v a="$t" -v b="$best_t" 'BEGIN { exit !(a < b) }'; then best_t=$t; fi
  done
  printf '%.2f' "$best_t"
}

if [ "${STEPS:-1}" = 1 ]; then
# Ours: one decode, then each write; "decode + write" is what a conversion costs.
declare -A ours=()
for _ in $(seq "$runs"); do
  while read -r step seconds; do
    if [ -z "${ours[$step]:-}" ] || awk -v a="$seconds" -v b="${ours[$step]}" 'BEGIN { exit !(a < b) }'; then
      ours[$step]=$seconds
    fi
  done < <("$bench" run "$work/in.jpg" "$work")
done
printf '%-12s %-8s %s\n' tool output "seconds (decode + write)"
for step in png jpeg webp; do
  printf '%-12s %-8s %.2f (%.2f + %.2f)\n' quintavel "$step" \
    "$(awk -v a="${ours[decode]}" -v b="${ours[$step]}" 'BEGIN { print a + b }')" \
    "${ours[decode]}" "${ours[$step]}"
done
printf '%-12s %-8s %s\n' vips png "$(best vips copy "$work/in.jpg" "$work/vips.png")"
printf '%-12s %-8s %s\n' vips jpeg "$(best vips copy "$work/in.jpg" "$work/vips.jpg[Q=90]")"
printf '%-12s %-8s %s\n' vips webp "$(best vips copy "$work/in.jpg" "$work/vips.webp[lossless]")"
printf '%-12s %-8s %s\n' imagemagick png "$(best "$im" "$work/in.jpg" "$work/im.png")"
printf '%-12s %-8s %s\n' imagemagick jpeg "$(best "$im" "$work/in.jpg" -quality 90 "$work/im.jpg")"
printf '%-12s %-8s %s\n' imagemagick webp "$(best "$im" "$work/in.jpg" -define webp:lossless=true "$work/im.webp")"
printf 'sizes (bytes): ours png %s jpeg %s webp %s; vips png %s jpeg %s webp %s; imagemagick png %s jpeg %s webp %s\n' \
  "$(stat -c %s "$work/out.png")" "$(stat -c %s "$work/out.jpg")" "$(stat -c %s "$work/out.webp")" \
  "$(stat -c %s "$work/vips.png")" "$(stat -c %s "$work/vips.jpg")" "$(stat -c %s "$work/vips.webp")" \
  "$(stat -c %s "$work/im.png")" "$(stat -c %s "$work/im.jpg")" "$(stat -c %s "$work/im.webp")"
fi

# ---------------------------------------------------------------------------------------------
# Whole conversions, ours against libvips and Ghostscript.
before="${BEFORE:-}"
vips_bin=$(command -v vips)
gs_bin=$(command -v gs)
viewjpeg=$(find /usr/share/ghostscript -name viewjpeg.ps 2>/dev/null | head -n 1)
"$vips_bin" copy "$work/in.jpg" "$work/in.png"
decoded_mb=$(awk 'BEGIN { printf "%.1f", 6000 * 4000 * 3 / 1048576 }')
echo
echo "whole conversions, median of $runs runs (load average $(cut -d' ' -f1 /proc/loadavg)); decoded picture ${decoded_mb} MiB"
printf '%-16s %9s %9s %7s %9s %9s %11s %11s %8s %8s' conversion "ours s" "peer s" ratio "ours cpu" "peer cpu" "ours MiB" "peer MiB" "ours x" "peer x"
[ -n "$before" ] && printf ' %9s %11s %s' "before s" "before MiB" "same bytes"
echo

peak_mib() {  # median peak resident set size in MiB of running "$@" $runs times
  local values=() i kb
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f '%M' -o "$work/peak" "$@" >/dev/null 2>&1 || true
    kb=$(tail -n 1 "$work/peak")
    values+=("$kb")
  done
  printf '%s\n' "${values[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1024 }'
}

median_of() {  # the median seconds of the command named $2 in hyperfine's JSON $1
  python3 -c 'import json, sys; r = [x for x in json.load(open(sys.argv[1]))["results"] if x["command"] == sys.argv[2]][0]; print("%.3f" % r["median"])' "$1" "$2"
}

cpu_of() {  # the mean user + system CPU seconds of the command named $2 in hyperfine's JSON $1
  python3 -c 'import json, sys; r = [x for x in json.load(open(sys.argv[1]))["results"] if x["command"] == sys.argv[2]][0]; print("%.3f" % (r["user"] + r["system"]))' "$1" "$2"
}

conversion() {  # NAME OUT-EXTENSION "OURS ARGS" "PEER COMMAND" ["BEFORE ARGS"]
  local name="$1" ext="$2" ours_args="$3" peer="$4"
  local ours_cmd="$bench convert $ours_args"
  local before_cmd="${before:+$before convert ${ours_args//out./before.}}"
  local -a commands=(-n ours "rm -f $work/out.$ext; $ours_cmd" -n peer "rm -f $work/peer.*; $peer")
  [ -n "$before" ] && commands+=(-n before "rm -f $work/before.$ext; $before_cmd")
  hyperfine --style none --runs "$runs" --warmup 1 --export-json "$work/h.json" "${commands[@]}" >/dev/null 2>&1
  local o p
  o=$(median_of "$work/h.json" ours)
  p=$(median_of "$work/h.json" peer)
  rm -f "$work/out.$ext" "$work/peer".*
  local om pm
  om=$(peak_mib sh -c "rm -f $work/out.$ext; exec $ours_cmd")
  pm=$(peak_mib sh -c "rm -f $work/peer.*; exec $peer")
  printf '%-16s %9s %9s %7.3f %9s %9s %11s %11s %8.2f %8.2f' "$name" "$o" "$p" "$(awk -v a="$o" -v b="$p" 'BEGIN { print a / b }')" \
    "$(cpu_of "$work/h.json" ours)" "$(cpu_of "$work/h.json" peer)" "$om" "$pm" \
    "$(awk -v a="$om" -v b="$decoded_mb" 'BEGIN { print a / b }')" "$(awk -v a="$pm" -v b="$decoded_mb" 'BEGIN { print a / b }')"
  if [ -n "$before" ]; then
    local bm same=no
    bm=$(peak_mib sh -c "rm -f $work/before.$ext; exec $before_cmd")
    cmp -s "$work/out.$ext" "$work/before.$ext" && same=yes
    printf ' %9s %11s %s' "$(median_of "$work/h.json" before)" "$bm" "$same"
  fi
  echo
}

conversion "jpeg to png" png "$work/in.jpg $work/out.png" "$vips_bin copy $work/in.jpg $work/peer.png"
conversion "png to jpeg" jpg "$work/in.png $work/out.jpg" "$vips_bin copy $work/in.png $work/peer.jpg[Q=90]"
conversion "turn jpeg" jpg "$work/in.jpg $work/out.jpg turn" "$vips_bin rot $work/in.jpg $work/peer.jpg[Q=90] d90"
conversion "png to tiff" tif "$work/in.png $work/out.tif" "$vips_bin copy $work/in.png $work/peer.tif[compression=lzw]"
conversion "jpeg to pdf (gs)" pdf "$work/in.jpg $work/out.pdf" \
  "$gs_bin -q -dNOPAUSE -dBATCH -dSAFER --permit-file-read=$work/ -sDEVICE=pdfwrite -sOutputFile=$work/peer.pdf $viewjpeg -c '($work/in.jpg) viewJPEG'"
