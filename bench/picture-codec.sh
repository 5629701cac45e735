#!/usr/bin/env bash
# Decodes a 24-megapixel JPEG and writes it as PNG, JPEG (quality 90) and lossless WebP with the
# picture codec, and does the same with `vips copy` and ImageMagick's `convert` for comparison.
# Prints one line per tool and step, in seconds (the best of RUNS runs).
#   bench/picture-codec.sh [RUNS]
# Needs vips and ImageMagick (`scripts/setup --bench` installs them).
set -euo pipefail
runs=${1:-2}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-codec-bench

if ! command -v vips >/dev/null 2>&1 || ! command -v convert-im6.q16 >/dev/null 2>&1; then
  echo "picture-codec: vips or ImageMagick is missing; run scripts/setup --bench first" >&2
  exit 1
fi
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
