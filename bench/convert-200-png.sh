#!/usr/bin/env bash
# Converts 200 small PNG pictures to JPEG and to WebP (quality 90) with `quintavel-cli convert` and
# with ImageMagick's `mogrify` spread over every core (`xargs -P $(nproc)`, the pictures split into
# one equal share per process), in one hyperfine run per target whose commands take turns (round
# after round, one run of each side per round), and prints the medians and the ratio of ours to
# mogrify's. With BEFORE set to another quintavel-cli, it takes its turns too.
#   bench/convert-200-png.sh [ROUNDS]   (default 7)
#
# Needs FFmpeg (to make the pictures), a built quintavel-cli (build/ by default, or the path in
# QUINTAVEL_CLI), ImageMagick's `mogrify` and hyperfine (`scripts/setup --bench` installs them).
set -euo pipefail
source "$(dirname "$0")/common.sh"

bench_cli
bench_need ffmpeg mogrify hyperfine xargs
mogrify=$(command -v mogrify)
count=200
rounds="${1:-7}"
cores=$(nproc)
share=$(((count + cores - 1) / cores))
bench_work
mkdir "$work/pictures"

# 200 different 320x240 frames of FFmpeg's test pattern.
ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 -frames:v "$count" "$work/pictures/picture-%03d.png"

# fresh_cmd SIDE: the command that gives SIDE a folder with a new copy of the pictures only.
fresh_cmd() { printf 'rm -rf %q && mkdir %q && cp %q/*.png %q/' "$work/$1" "$work/$1" "$work/pictures" "$work/$1"; }

echo "$count PNG pictures (320x240) on $cores cores, $rounds rounds in turns; load: $(uptime)"
for target in jpg webp; do
  # The same encoder settings on both sides: quality 90; for JPEG also 4:2:0 chroma (mogrify keeps
  # full chroma from quality 90 up, which is more work and bigger files); for WebP both go through
  # libwebp's lossy encoder at its default method 4, and make the same bytes (checked below).
  mogrify_args=(-format "$target" -quality 90)
  [[ "$target" == jpg ]] && mogrify_args+=(-sampling-factor 4:2:0)
  # One conversion first, so that the converter cache exists and is not part of the timing.
  (cd "$work/pictures" && "$cli" convert picture-001.png --to "$target" -q >/dev/null && rm -f "picture-001.$target")

  printf -v ours 'cd %q && %q convert ./*.png --to %q -q' "$work/quintavel" "$cli" "$target"
  printf -v peer "cd %q && printf '%%s\\\\0' ./*.png | xargs -0 -P %d -n %d %q %s" \
    "$work/mogrify" "$cores" "$share" "$mogrify" "$(printf '%q ' "${mogrify_args[@]}")"
  args=(--style basic --runs 1 --export-json "$work/times-$target.json")
  for ((round = 0; round < rounds; round++)); do
    args+=(--prepare "$(fresh_cmd quintavel)" -n "quintavel $round" "$ours")
    args+=(--prepare "$(fresh_cmd mogrify)" -n "mogrify $round" "$peer")
    if [[ -n "${BEFORE:-}" ]]; then
      printf -v before 'cd %q && %q convert ./*.png --to %q -q' "$work/before" "$(realpath "$BEFORE")" "$target"
      args+=(--prepare "$(fresh_cmd before)" -n "before $round" "$before")
    fi
  done
  hyperfine "${args[@]}" >/dev/null

  made_q=$(find "$work/quintavel" -name "*.$target" | wc -l)
  made_m=$(find "$work/mogrify" -name "*.$target" | wc -l)
  if [[ "$made_q" -ne "$count" || "$made_m" -ne "$count" ]]; then
    echo "expected $count $target files each, got $made_q (quintavel-cli) and $made_m (mogrify)" >&2
    exit 1
  fi
  # The WebP files of both sides should be the same bytes (the same encoder and settings).
  same=""
  if [[ "$target" == webp ]]; then
    identical=0
    for file in "$work"/quintavel/*.webp; do
      if cmp -s "$file" "$work/mogrify/$(basename "$file")"; then identical=$((identical + 1)); fi
    done
    same="; $identical of $count files byte-identical"
  fi
  python3 - "$work/times-$target.json" "$target" "$cores" "$same" <<'PY'
import json, statistics, sys
times = {}
for result in json.load(open(sys.argv[1]))["results"]:
    side = result["command"].rsplit(" ", 1)[0]
    times.setdefault(side, []).extend(result["times"])
med = {side: statistics.median(t) for side, t in times.items()}
before = f", before {med['before']:.3f} s" if "before" in med else ""
print(f"  to {sys.argv[2]}: quintavel-cli convert {med['quintavel']:.3f} s, "
      f"mogrify with xargs -P {sys.argv[3]} {med['mogrify']:.3f} s, "
      f"ratio {med['quintavel'] / med['mogrify']:.3f}{sys.argv[4]}{before}")
PY
done
