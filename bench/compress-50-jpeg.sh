#!/usr/bin/env bash
# Compresses 50 camera-sized JPEGs (4000 x 3000, quality 92) to half their size with
# `quintavel-cli compress --target 50%`, side by side with `jpegoptim --size=50%` and with
# ImageMagick's `-define jpeg:extent=` (each run on the same number of parallel jobs), and prints
# the wall-clock times and the sizes reached.
#
# Needs a built quintavel-cli (build/ by default, or the path in QUINTAVEL_CLI), ImageMagick's
# `convert`, `jpegoptim` (scripts/setup --bench) and python3. JOBS sets the parallel jobs
# (default: quintavel-cli's own choice for pictures, min(cores, 6)); COUNT the number of files.
set -euo pipefail
source "$(dirname "$0")/common.sh"

bench_cli
bench_need convert jpegoptim python3
count="${COUNT:-50}"
cores="$(nproc)"
jobs="${JOBS:-$(( cores < 6 ? cores : 6 ))}"

bench_work
mkdir -p "$work/in" "$work/q" "$work/jpegoptim" "$work/magick"

# Ten different photo-like pictures (smooth areas, edges and sensor-like noise), each used five
# times under its own name.
echo "making $count pictures of 4000 x 3000..." >&2
for i in $(seq 0 9); do
  convert -seed "$((i + 1))" -size 1000x750 plasma:fractal -blur 0x2 -resize 4000x3000! \
    -attenuate 0.6 +noise Gaussian -quality 92 "$work/seed-$i.jpg"
done
for n in $(seq 1 "$count"); do
  cp "$work/seed-$(( n % 10 )).jpg" "$work/in/photo-$(printf %02d "$n").jpg"
done

now() { date +%s.%N; }
seconds() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.2f}')" "$1" "$2"; }

start="$(now)"
"$cli" compress --target 50% -q -j "$jobs" -o "$work/q" "$work"/in/*.jpg >/dev/null
q_time="$(seconds "$start" "$(now)")"

cp "$work"/in/*.jpg "$work/jpegoptim/"
start="$(now)"
ls "$work"/jpegoptim/*.jpg | xargs -P "$jobs" -n 1 jpegoptim --quiet --size=50% >/dev/null
jo_time="$(seconds "$start" "$(now)")"

start="$(now)"
for f in "$work"/in/*.jpg; do
  size="$(stat -c %s "$f")"
  echo "$f $(( size / 2 / 1024 ))"
done | xargs -P "$jobs" -n 2 sh -c 'convert "$0" -define jpeg:extent="$1"KB "'"$work"'/magick/$(basename "$0")"'
im_time="$(seconds "$start" "$(now)")"

python3 - "$work" "$count" "$jobs" "$q_time" "$jo_time" "$im_time" <<'PY'
import os, sys
work, count, jobs = sys.argv[1], int(sys.argv[2]), sys.argv[3]
times = dict(zip(["quintavel-cli", "jpegoptim", "ImageMagick"], sys.argv[4:7]))
inputs = {n: os.path.getsize(os.path.join(work, "in", n)) for n in os.listdir(os.path.join(work, "in"))}
def ratios(folder, rename):
    out = []
    for name, size in inputs.items():
        path = os.path.join(work, folder, rename(name))
        out.append(os.path.getsize(path) / size)
    return out
results = {
    "quintavel-cli": ratios("q", lambda n: n[:-4] + " (compressed).jpg"),
    "jpegoptim": ratios("jpegoptim", lambda n: n),
    "ImageMagick": ratios("magick", lambda n: n),
}
total_in = sum(inputs.values())
print(f"{count} JPEGs of 4000 x 3000, {total_in / 1e6:.1f} MB in all, target 50% each, {jobs} parallel jobs")
print(f"{'tool':<15}{'time (s)':>10}{'total out (MB)':>16}{'mean size':>11}{'largest':>9}{'over 50%':>10}")
for tool, r in results.items():
    total = sum(r[i] * s for i, s in enumerate(inputs.values()))
    over = sum(1 for x in r if x > 0.5)
    print(f"{tool:<15}{times[tool]:>10}{total / 1e6:>16.1f}{100 * sum(r) / len(r):>10.1f}%{100 * max(r):>8.1f}%{over:>10}")
PY
