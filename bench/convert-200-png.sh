#!/usr/bin/env bash
# Converts 200 small PNG pictures to JPEG twice, once with `quintavel-cli convert` and once with
# ImageMagick's `mogrify`, then to WebP (quality 90) the same way, and prints the wall-clock times.
# With BEFORE set to another quintavel-cli, its times are shown too.
#
# Needs FFmpeg (to make the pictures) and a built quintavel-cli (build/ by default, or the path in
# QUINTAVEL_CLI), and ImageMagick's `mogrify` (`scripts/setup --bench` installs it).
set -euo pipefail
cd "$(dirname "$0")/.."

cli="${QUINTAVEL_CLI:-$PWD/build/apps/quintavel-cli/quintavel-cli}"
if [[ ! -x "$cli" ]]; then
  echo "no quintavel-cli at $cli; run scripts/build first or set QUINTAVEL_CLI" >&2
  exit 1
fi
if ! command -v mogrify >/dev/null 2>&1; then
  echo "mogrify is missing; run scripts/setup --bench first" >&2
  exit 1
fi

count=200
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/pictures"

# 200 different 320x240 frames of FFmpeg's test pattern.
ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 -frames:v "$count" "$work/pictures/picture-%03d.png"

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

echo "$count PNG pictures (320x240) on $(nproc) cores (load average $(cut -d' ' -f1 /proc/loadavg)):"
for target in jpg webp; do
  for side in quintavel mogrify before; do
    [[ "$side" == before && -z "${BEFORE:-}" ]] && continue
    rm -rf "$work/$side" && mkdir "$work/$side" && cp "$work"/pictures/*.png "$work/$side/"
  done
  # One conversion first, so that the converter cache exists and is not part of the timing.
  (cd "$work/pictures" && "$cli" convert picture-001.png --to "$target" -q >/dev/null && rm -f "picture-001.$target")

  start=$(now)
  (cd "$work/quintavel" && "$cli" convert ./*.png --to "$target" -q >/dev/null)
  quintavel_time=$(seconds "$start" "$(now)")

  start=$(now)
  (cd "$work/mogrify" && mogrify -format "$target" -quality 90 ./*.png)
  mogrify_time=$(seconds "$start" "$(now)")

  before_time=""
  if [[ -n "${BEFORE:-}" ]]; then
    start=$(now)
    (cd "$work/before" && "$BEFORE" convert ./*.png --to "$target" -q >/dev/null)
    before_time=$(seconds "$start" "$(now)")
  fi

  made_q=$(find "$work/quintavel" -name "*.$target" | wc -l)
  made_m=$(find "$work/mogrify" -name "*.$target" | wc -l)
  if [[ "$made_q" -ne "$count" || "$made_m" -ne "$count" ]]; then
    echo "expected $count $target files each, got $made_q (quintavel-cli) and $made_m (mogrify)" >&2
    exit 1
  fi
  echo "  to $target: quintavel-cli convert ${quintavel_time} s, mogrify (ImageMagick) ${mogrify_time} s," \
    "ratio $(awk -v a="$quintavel_time" -v b="$mogrify_time" 'BEGIN { printf "%.3f", a / b }')${before_time:+; before ${before_time} s}"
done
