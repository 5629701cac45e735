#!/usr/bin/env bash
# Builds the fuzz targets of the spreadsheet and subtitle readers and runs each under afl-fuzz for a time or
# until a number of runs. Crashes and hangs end up in
# build-core-fuzz/fuzz-out/<reader>/default/{crashes,hangs}.
#   libs/formats/sheet/fuzz/sheets/run.sh [SECONDS_PER_TARGET] [PARALLEL] [RUNS_PER_TARGET]
set -euo pipefail
source "$(dirname "$0")/../../../../../scripts/fuzz-common.sh"
seconds=${1:-600}
parallel=${2:-4}
runs=${3:-1000000}
build=$fuzz_root/build-core-fuzz
fuzz_configure "$build" QUINTAVEL_SHEET_FUZZ
readers=(csv subtitles xlsx ods)
ninja -C "$build" -j"$parallel" quintavel-sheet-fuzz-seeds "${readers[@]/#/quintavel-sheet-fuzz-}"
rm -rf "$build/fuzz-seeds"
"$build/libs/formats/sheet/quintavel-sheet-fuzz-seeds" "$build/fuzz-seeds"
fuzz_each "$parallel" "$build/libs/formats/sheet/quintavel-sheet-fuzz" "$build/fuzz-seeds" "$build/fuzz-out" \
  "${readers[@]}" -- -t 2000 -V "$seconds" -E "$runs"
