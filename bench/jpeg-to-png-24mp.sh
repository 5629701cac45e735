#!/usr/bin/env bash
# Converts a 24-megapixel photo-like JPEG (6000 x 4000, the picture codec's bench picture) to PNG
# with `quintavel-cli convert --to png` and with `vips copy`, in one hyperfine run whose commands
# take turns (round after round, one run of each side per round), and prints the medians, the
# ratio of ours to vips's (the goal is at most 1.0) and the sizes of the two PNG files. With BEFORE
# set to another quintavel-cli, it takes its turns too, and its PNG's size is shown beside ours.
# Every PNG made is read back; ours must hold the same pixels as BEFORE's.
#   bench/jpeg-to-png-24mp.sh [ROUNDS]   (default 7)
#
# Needs a built quintavel-cli (build/ by default, or the path in QUINTAVEL_CLI), the picture
# codec's bench program (built here into build/ when missing), vips and hyperfine
# (`scripts/setup --bench` installs them).
set -euo pipefail
source "$(dirname "$0")/common.sh"

bench_cli
bench_need vips hyperfine ninja python3
vips=$(command -v vips)
rounds="${1:-7}"
bench_work

ninja -C build quintavel-codec-bench >/dev/null
build/libs/codec/quintavel-codec-bench make "$work/in.jpg" 6000 4000
sides=(quintavel vips)
[[ -n "${BEFORE:-}" ]] && sides+=(before)
for side in "${sides[@]}"; do
  mkdir "$work/$side"
  cp "$work/in.jpg" "$work/$side/in.jpg"
done

command_of() {  # SIDE: the conversion of that side's copy of the picture to in.png
  case "$1" in
    quintavel) printf '%q convert %q --to png -q' "$cli" "$work/quintavel/in.jpg" ;;
    before) printf '%q convert %q --to png -q' "$(realpath "$BEFORE")" "$work/before/in.jpg" ;;
    vips) printf '%q copy %q %q' "$vips" "$work/vips/in.jpg" "$work/vips/in.png" ;;
  esac
}

echo "6000 x 4000 JPEG ($(stat -c %s "$work/in.jpg") bytes) to PNG on $(nproc) cores, $rounds rounds in turns; load: $(uptime)"
for side in "${sides[@]}"; do echo "  $side: $(command_of "$side")"; done
args=(--style basic --runs 1 --export-json "$work/times.json")
for ((round = 0; round < rounds; round++)); do
  for side in "${sides[@]}"; do
    args+=(--prepare "rm -f $(printf '%q' "$work/$side/in.png")" -n "$side $round" "$(command_of "$side")")
  done
done
hyperfine "${args[@]}" >/dev/null

# Every PNG is read back (by vips); ours must hold the same pixels as the PNG of BEFORE, and the
# largest difference from vips's pixels (decoded by the same libjpeg, perhaps with other settings)
# is shown.
for side in "${sides[@]}"; do
  if ! "$vips" avg "$work/$side/in.png" >/dev/null; then
    echo "$side made no readable PNG" >&2
    exit 1
  fi
done
largest_difference() {  # A B: the largest absolute difference of two pictures' samples
  "$vips" subtract "$1" "$2" "$work/diff.v"
  "$vips" abs "$work/diff.v" "$work/abs.v"
  "$vips" max "$work/abs.v"
}
if [[ -n "${BEFORE:-}" ]]; then
  difference=$(largest_difference "$work/quintavel/in.png" "$work/before/in.png")
  if ! awk -v d="$difference" 'BEGIN { exit !(d == 0) }'; then
    echo "our PNG's pixels differ from BEFORE's (by up to $difference)" >&2
    exit 1
  fi
  echo "  pixels: ours and before's the same"
fi
echo "  pixels: largest difference from vips's $(largest_difference "$work/quintavel/in.png" "$work/vips/in.png")"

python3 - "$work/times.json" "$work" "${sides[@]}" <<'PY'
import json, os, statistics, sys
times = {}
for result in json.load(open(sys.argv[1]))["results"]:
    side = result["command"].rsplit(" ", 1)[0]
    times.setdefault(side, []).extend(result["times"])
med = {side: statistics.median(t) for side, t in times.items()}
size = {side: os.path.getsize(os.path.join(sys.argv[2], side, "in.png")) for side in sys.argv[3:]}
line = (f"  quintavel-cli {med['quintavel']:.3f} s, vips copy {med['vips']:.3f} s, "
        f"ratio {med['quintavel'] / med['vips']:.3f}")
if "before" in med:
    line += f"; before {med['before']:.3f} s (ratio {med['before'] / med['vips']:.3f})"
print(line)
sizes = f"  PNG bytes: ours {size['quintavel']}, vips {size['vips']} (ours {size['quintavel'] / size['vips'] - 1:+.1%})"
if "before" in size:
    sizes += f", before {size['before']} (ours {size['quintavel'] / size['before'] - 1:+.2%})"
print(sizes)
PY
