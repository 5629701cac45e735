#!/usr/bin/env bash
# Builds the picture codec's fuzz targets and runs each under afl-fuzz for a bounded time.
# Crashes and hangs end up in build-codec-fuzz/fuzz-out/<format>/default/{crashes,hangs}.
#   libs/codec/fuzz/run.sh [SECONDS_PER_TARGET] [PARALLEL]
set -euo pipefail
source "$(dirname "$0")/../../../scripts/fuzz-common.sh"
seconds=${1:-120}
parallel=${2:-4}
build=$fuzz_root/build-codec-fuzz
fuzz_configure "$build" QUINTAVEL_CODEC_FUZZ
formats=(png jpeg gif webp tiff bmp ico exr hdr tga pnm dds farbfeld qoi)
ninja -C "$build" -j4 quintavel-codec-fuzz-seeds "${formats[@]/#/quintavel-codec-fuzz-}"
rm -rf "$build/fuzz-seeds"
"$build/libs/codec/quintavel-codec-fuzz-seeds" "$build/fuzz-seeds"
fuzz_each "$parallel" "$build/libs/codec/quintavel-codec-fuzz" "$build/fuzz-seeds" "$build/fuzz-out" \
  "${formats[@]}" -- -t 2000 -V "$seconds"
