#!/usr/bin/env bash
# Builds the metadata readers' fuzz targets and runs each under afl-fuzz for a time or until a
# number of runs. Seeds: small JPEG, PNG and WebP pictures made by ImageMagick and tagged by
# ExifTool (EXIF with GPS, XMP, IPTC, comments, text chunks), when those programs are installed.
# Crashes and hangs end up in build-metadata-fuzz/fuzz-out/<reader>/default/{crashes,hangs}.
#   libs/formats/metadata/fuzz/metadata/run.sh [SECONDS_PER_TARGET] [PARALLEL] [RUNS_PER_TARGET]
set -euo pipefail
source "$(dirname "$0")/../../../../../scripts/fuzz-common.sh"
seconds=${1:-600}
parallel=${2:-4}
runs=${3:-1000000}
build=$fuzz_root/build-metadata-fuzz
fuzz_configure "$build" QUINTAVEL_METADATA_FUZZ
readers=(jpeg png webp exif)
ninja -C "$build" -j"$parallel" quintavel-metadata-fuzz-seeds "${readers[@]/#/quintavel-metadata-fuzz-}"

pictures=$build/seed-pictures
rm -rf "$pictures" "$build/fuzz-seeds"
mkdir -p "$pictures"
if command -v convert >/dev/null 2>&1; then
  convert -size 16x12 gradient:red-blue "$pictures/a.jpg"
  convert -size 16x12 gradient:red-blue -interlace JPEG "$pictures/progressive.jpg"
  convert -size 16x12 gradient:red-blue "$pictures/a.png"
  convert -size 16x12 gradient:red-blue -define webp:lossless=true "$pictures/lossless.webp"
  convert -size 16x12 gradient:red-blue -quality 50 "$pictures/lossy.webp"
  if command -v exiftool >/dev/null 2>&1; then
    for f in "$pictures"/*; do
      b=$(basename "$f")
      exiftool -q -q -n -o "$pictures/tagged-$b" -Make=Canon -Model=M -Orientation=6 -GPSLatitude=1 \
        -GPSLatitudeRef=N -XMP-dc:Creator=C -IPTC:Keywords=k -Comment=c "$f" || true
    done
    exiftool -q -q -overwrite_original -ExifByteOrder=II -Artist=A "$pictures/tagged-a.jpg" || true
  fi
fi
"$build/libs/formats/metadata/quintavel-metadata-fuzz-seeds" "$build/fuzz-seeds" "$pictures"/*
for r in "${readers[@]}"; do
  mkdir -p "$build/fuzz-seeds/$r"
  [ -n "$(ls -A "$build/fuzz-seeds/$r")" ] || printf 'seed' >"$build/fuzz-seeds/$r/empty"
done
fuzz_each "$parallel" "$build/libs/formats/metadata/quintavel-metadata-fuzz" "$build/fuzz-seeds" "$build/fuzz-out" \
  "${readers[@]}" -- -t 2000 -V "$seconds" -E "$runs"
