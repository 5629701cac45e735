#!/usr/bin/env bash
# A 24-megapixel JPEG through `image resize --percent 50` and `image adjust --exposure 0.5
# --contrast 20` of the command-line program, side by side with `vips resize 0.5` and ImageMagick's
# `convert -resize 50%` / `convert -brightness-contrast`. Prints the best wall time of RUNS runs
# of each, in seconds, and the peak memory of one run.
#   bench/picture-edits.sh [RUNS]
# Needs vips and ImageMagick (`scripts/setup --bench` installs them).
set -euo pipefail
runs=${1:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-picture-edits-bench

vips=$(command -v vips || true)
im=$(command -v convert-im6.q16 || true)
if [ -z "$vips" ] || [ -z "$im" ]; then
  echo "picture-edits: vips or ImageMagick is missing; run scripts/setup --bench first" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUINTAVEL_TESTS=OFF >/dev/null
ninja -C "$build" quintavel-cli >/dev/null
cli=$build/apps/quintavel-cli/quintavel-cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$im" -size 6000x4000 plasma:fractal -quality 92 "$work/in.jpg"
export HOME=$work  # the converter cache of the runs stays in the scratch folder
echo "input: 6000 x 4000 JPEG, $(stat -c %s "$work/in.jpg") bytes; $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"

measure() {  # NAME COMMAND...: best wall time of $runs runs, and the peak memory of the last
  local name=$1 best="" line t kb
  shift
  for _ in $(seq "$runs"); do
    rm -rf "$work/out"
    mkdir "$work/out"
    /usr/bin/time -o "$work/time" -f '%e %M' "$@" >/dev/null 2>&1
    line=$(tail -1 "$work/time")
    t=${line% *}
    kb=${line#* }
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  printf '%-34s %6.2f s %7d MiB\n' "$name" "$best" $((kb / 1024))
}

echo "resize to 50 %:"
measure "quintavel image resize --percent 50" "$cli" -q image resize "$work/in.jpg" --percent 50 -o "$work/out"
measure "vips resize 0.5" "$vips" resize "$work/in.jpg" "$work/out/v.jpg[Q=92]" 0.5
measure "convert -resize 50%" "$im" "$work/in.jpg" -resize 50% -quality 92 "$work/out/m.jpg"
echo "exposure 0.5 and contrast 20:"
measure "quintavel image adjust" "$cli" -q image adjust "$work/in.jpg" --exposure 0.5 --contrast 20 -o "$work/out"
measure "convert -brightness-contrast" "$im" "$work/in.jpg" -brightness-contrast 20x20 -quality 92 "$work/out/m.jpg"
