#!/usr/bin/env bash
# Converts 200 small PNG pictures to JPEG twice, once with `quintavel-cli convert` and once with
# ImageMagick's `mogrify`, and prints both wall-clock times.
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
mkdir "$work/pictures" "$work/quintavel" "$work/mogrify"

# 200 different 320x240 frames of FFmpeg's test pattern.
ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 -frames:v "$count" "$work/pictures/picture-%03d.png"
cp "$work"/pictures/*.png "$work/quintavel/"
cp "$work"/pictures/*.png "$work/mogrify/"

# One conversion first, so that the converter cache exists and is not part of the timing.
(cd "$work/pictures" && "$cli" convert picture-001.png --to jpg -q >/dev/null)

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

start=$(now)
(cd "$work/quintavel" && "$cli" convert ./*.png --to jpg -q >/dev/null)
quintavel_time=$(seconds "$start" "$(now)")

start=$(now)
(cd "$work/mogrify" && mogrify -format jpg -quality 90 ./*.png)
mogrify_time=$(seconds "$start" "$(now)")

made_q=$(find "$work/quintavel" -name '*.jpg' | wc -l)
made_m=$(find "$work/mogrify" -name '*.jpg' | wc -l)
if [[ "$made_q" -ne "$count" || "$made_m" -ne "$count" ]]; then
  echo "expected $count JPEG files each, got $made_q (quintavel-cli) and $made_m (mogrify)" >&2
  exit 1
fi

echo "$count PNG pictures (320x240) to JPEG on $(nproc) cores:"
echo "  quintavel-cli convert: ${quintavel_time} s"
echo "  mogrify (ImageMagick): ${mogrify_time} s"
