#!/usr/bin/env bash
# Resizes 50 camera-sized JPEGs (4000 x 3000, quality 92) to fit 1600 x 1600 with
# `quintavel-cli image resize`, side by side with `vipsthumbnail` run on as many parallel jobs.
# Prints the median wall time of each (hyperfine, RUNS runs), the ratio ours / vips and the peak
# memory ("Maximum resident set size" of /usr/bin/time -v) of one whole batch of each.
#   bench/resize-50-jpeg.sh [RUNS]
# Needs a built quintavel-cli (build/ by default, or the path in QUINTAVEL_CLI), ImageMagick's
# `convert`, vips and hyperfine (scripts/setup --bench). JOBS sets the parallel jobs (default:
# quintavel-cli's own choice for pictures, min(cores, 6)); COUNT the number of files.
set -euo pipefail
source "$(dirname "$0")/common.sh"

bench_cli
bench_need convert vipsthumbnail hyperfine python3
runs="${1:-3}"
count="${COUNT:-50}"
cores="$(nproc)"
jobs="${JOBS:-$(( cores < 6 ? cores : 6 ))}"
time_bin=/usr/bin/time

bench_work
mkdir -p "$work/in" "$work/q" "$work/vips"
export HOME=$work  # the converter cache of the runs stays in the scratch folder

echo "making $count pictures of 4000 x 3000..." >&2
for i in $(seq 0 9); do
  convert -seed "$((i + 1))" -size 1000x750 plasma:fractal -blur 0x2 -resize 4000x3000! \
    -attenuate 0.6 +noise Gaussian -quality 92 "$work/seed-$i.jpg"
done
for n in $(seq 1 "$count"); do
  cp "$work/seed-$(( n % 10 )).jpg" "$work/in/photo-$(printf %02d "$n").jpg"
done

ours="rm -rf $work/q; mkdir $work/q; $cli -q image resize -j $jobs --width 1600 --height 1600 -o $work/q $work/in/*.jpg"
peer="rm -rf $work/vips; mkdir $work/vips; ls $work/in/*.jpg | xargs -P $jobs -n 1 vipsthumbnail --size 1600x1600 -o $work/vips/%s.jpg[Q=92]"
hyperfine --style none --runs "$runs" --warmup 1 --export-json "$work/h.json" -n ours "$ours" -n vips "$peer" >/dev/null 2>&1

peak_mib() {  # the peak resident set size in MiB of the command line $1 (and its children)
  "$time_bin" -v -o "$work/time" sh -c "$1" >/dev/null 2>&1
  awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$work/time"
}

python3 - "$work/h.json" "$count" "$jobs" "$(peak_mib "$ours")" "$(peak_mib "$peer")" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
o, v = results["ours"]["median"], results["vips"]["median"]
print(f"{sys.argv[2]} JPEGs of 4000 x 3000 to fit 1600 x 1600, {sys.argv[3]} parallel jobs")
print(f"{'':14} {'seconds':>8} {'peak MiB':>9}")
print(f"{'quintavel-cli':14} {o:8.2f} {float(sys.argv[4]):9.1f}")
print(f"{'vipsthumbnail':14} {v:8.2f} {float(sys.argv[5]):9.1f}")
print(f"ratio ours / vips: {o / v:.2f}")
PY
